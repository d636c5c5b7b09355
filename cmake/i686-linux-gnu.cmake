# 32-bit x86 Linux with Debian's cross compiler (g++-i686-linux-gnu):
#   cmake -S . -B build-i686 --toolchain cmake/i686-linux-gnu.cmake
# The compiler has no unsigned __int128 here, so the build uses the portable
# 128-bit integer. Programs are linked statically and run on an x86-64 kernel
# as they are; long double is the x87 format, so the x87 tests run too.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(elimit_linux_target i686-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)
