# Cross build of elimit.exe for 64-bit Windows on x86 (x86-64) with Debian's
# mingw-w64 (g++-mingw-w64-x86-64-posix), tested under wine:
#   cmake --preset windows-x86_64
#   cmake -S . -B build-windows-x86_64 --toolchain cmake/mingw-w64-x86_64.cmake
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(elimit_mingw_target x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
