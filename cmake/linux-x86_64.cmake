# 64-bit Linux build with the host's native g++ (LP64). x86-64 always has
# SSE2 and does all floating point in it, so single-precision results are
# exactly those of the 32-bit builds; no contraction into fused operations.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
set(CUT_ISA_FLAGS "-msse2 -mfpmath=sse -ffp-contract=off")
set(CMAKE_C_FLAGS_INIT "-m64 ${CUT_ISA_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "-m64 ${CUT_ISA_FLAGS}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m64")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m64")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-m64")
# find_package(GTest/benchmark/PNG) finds the amd64 multiarch libraries.
set(CMAKE_LIBRARY_ARCHITECTURE x86_64-linux-gnu)
