# 64-bit Arm Linux with Debian's cross compiler (g++-aarch64-linux-gnu):
#   cmake -S . -B build-aarch64 --toolchain cmake/aarch64-linux-gnu.cmake
# Programs are linked statically and run under qemu-aarch64 (qemu-user), which
# CTest and the tests that start the program as a process put in front of
# them. long double is not the x87 format there: the x87 tests are skipped.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(elimit_linux_target aarch64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/linux-cross.cmake)

find_program(ELIMIT_QEMU_AARCH64 qemu-aarch64)
if(ELIMIT_QEMU_AARCH64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${ELIMIT_QEMU_AARCH64})
endif()
