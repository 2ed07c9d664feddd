# Cross-build for Windows (x86_64) with the mingw-w64 compilers of Debian
# (packages g++-mingw-w64-x86-64-posix). The posix thread model gives
# std::thread and std::mutex; the runtime libraries are linked statically so
# the programs run (also under wine) without DLLs beside them.

set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TOOLCHAIN_PREFIX x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake)
