# What the Linux cross builds share, for Debian's cross compilers; included by
# aarch64-linux-gnu.cmake and i686-linux-gnu.cmake once they have set
# CMAKE_SYSTEM_PROCESSOR and elimit_linux_target (the compilers' prefix, such
# as aarch64-linux-gnu).
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${elimit_linux_target}-gcc)
set(CMAKE_CXX_COMPILER ${elimit_linux_target}-g++)

# Headers and libraries of the target only; programs of the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${elimit_linux_target})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Programs linked statically, so that they need none of the target's shared
# libraries on the build machine.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
