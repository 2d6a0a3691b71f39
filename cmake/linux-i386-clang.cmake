# 32-bit Linux build with clang, for the libFuzzer targets. The flags,
# SSE2 floating point included, come from the g++ toolchain file.
include(${CMAKE_CURRENT_LIST_DIR}/linux-i386.cmake)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
