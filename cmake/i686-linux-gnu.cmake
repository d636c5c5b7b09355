# 32-bit x86 Linux with Debian's cross compiler (g++-i686-linux-gnu):
#   cmake -S . -B build-i686 --toolchain cmake/i686-linux-gnu.cmake
# The compiler has no unsigned __int128 here, so the build uses the portable
# 128-bit integer. Programs are linked statically and run on an x86-64 kernel
# as they are; long double is the x87 format, so the x87 tests run too.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)

set(CMAKE_C_COMPILER i686-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER i686-linux-gnu-g++)

set(CMAKE_FIND_ROOT_PATH /usr/i686-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
