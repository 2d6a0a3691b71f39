# 32-bit Linux build with the host's multilib g++.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
# SSE2 for all floating point: single-precision results are then exactly
# single precision (the x87 unit keeps 80-bit intermediates until a spill),
# the same in every build. No contraction into fused operations either.
set(CUT_ISA_FLAGS "-msse2 -mfpmath=sse -ffp-contract=off")
# Large files: 64-bit off_t and file positions in the C library's calls
# (open, stat, fopen, fseeko...), so that files of 2 GiB and more open and
# read as they do in a 64-bit build.
set(CUT_LFS_FLAGS "-D_FILE_OFFSET_BITS=64")
set(CMAKE_C_FLAGS_INIT "-m32 ${CUT_ISA_FLAGS} ${CUT_LFS_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "-m32 ${CUT_ISA_FLAGS} ${CUT_LFS_FLAGS}")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-m32")
# find_package(GTest/benchmark/PNG) must find the i386 multiarch libraries.
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
set(CMAKE_FIND_ROOT_PATH /usr/lib/i386-linux-gnu /usr)
