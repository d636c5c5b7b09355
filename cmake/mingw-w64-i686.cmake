# Cross build of elimit.exe for 32-bit Windows on x86 with Debian's mingw-w64
# (g++-mingw-w64-i686-posix), tested under wine with its 32-bit part
# (wine32:i386, from the i386 architecture):
#   cmake --preset windows-i686
#   cmake -S . -B build-windows-i686 --toolchain cmake/mingw-w64-i686.cmake
# The compiler has no unsigned __int128 here, so the build uses the portable
# 128-bit integer, and 64-bit divisions are library calls; long double is
# the x87 format, so the x87 tests run.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(elimit_mingw_target i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
