# What the Windows cross builds share, for Debian's mingw-w64 (the
# POSIX-threads flavour of its GCC); included by mingw-w64-x86_64.cmake and
# mingw-w64-i686.cmake once they have set CMAKE_SYSTEM_PROCESSOR and
# elimit_mingw_target (the compilers' prefix, such as x86_64-w64-mingw32).
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${elimit_mingw_target}-gcc-posix)
set(CMAKE_CXX_COMPILER ${elimit_mingw_target}-g++-posix)
set(CMAKE_RC_COMPILER ${elimit_mingw_target}-windres)

# Headers and libraries of the target only; programs of the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${elimit_mingw_target})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One file that needs no DLL but the system's: the C++ runtime, libgcc and
# the threads library are linked in.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# ctest runs the programs through wine, in a wine prefix of the build's own.
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/wine-run.sh;${CMAKE_BINARY_DIR}/wine-prefix")
