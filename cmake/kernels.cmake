# The vector kernels built in (the lanes' walk, approximation/walk_lanes.hpp,
# and the step lanes, approximation/step_lanes.hpp), capped by
# ELIMIT_WIDEST_KERNEL:
#   scalar  the walk of one chain at a time and the scalar step lanes alone
#   avx2    (x86) and the avx2 kernels of the walk and the step lanes, chosen
#           at start-up on a CPU that has avx2
#   avx512  (x86) and the avx512 walk kernel, chosen on a CPU that has
#           avx512f, and the ifma step kernel, on one with avx512 ifma
#   neon    (aarch64) and the neon walk kernel, which every such CPU runs
# Empty (the default) is the widest this target builds: avx512 on x86 of
# either word size, neon on aarch64, scalar elsewhere. The program picks
# among the kernels built by the CPU's features, once; a cap lets each
# kernel's whole run be checked and timed.
set(ELIMIT_WIDEST_KERNEL "" CACHE STRING
    "Widest kernels to build: scalar, avx2 or avx512 on x86, scalar or neon on aarch64 (empty: the widest)")
set_property(CACHE ELIMIT_WIDEST_KERNEL PROPERTY STRINGS "" scalar avx2 avx512 neon)

# The target's kernels, narrowest first. x86 runs the x86 kernels in either
# word size: a lane's 64-bit words live in vector registers, not in general
# ones, and 32-bit mode has every vector instruction set, with 8 vector
# registers instead of 16 or 32.
#
# Windows: mingw-w64's GCC does not realign the stack for the 32- and 64-byte
# registers it spills on 64-bit Windows, which keeps the stack aligned to 16
# bytes only, and a 32-bit Windows program's stack is aligned to 4 bytes
# only, where GCC takes 16 for granted. The assembler then writes every
# aligned vector move as an unaligned one (the same speed on aligned data),
# and on 32-bit Windows each function of a kernel's file realigns the stack
# at its entry wherever a slot of it needs more than 4 bytes (-mstackrealign).
# An assembler without the unaligned moves builds no vector kernel for
# Windows.
set(elimit_kernel_options "")
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i[3-6]86|x86)$")
  set(elimit_target_kernels scalar avx2 avx512)
  if(WIN32)
    include(CheckCXXSourceCompiles)
    set(CMAKE_REQUIRED_FLAGS "-Wa,-muse-unaligned-vector-move")
    check_cxx_source_compiles("int main() { return 0; }" elimit_assembler_moves_unaligned)
    unset(CMAKE_REQUIRED_FLAGS)
    if(elimit_assembler_moves_unaligned)
      set(elimit_kernel_options "-Wa,-muse-unaligned-vector-move")
      if(CMAKE_SIZEOF_VOID_P EQUAL 4)
        list(APPEND elimit_kernel_options -mstackrealign)
      endif()
    else()
      set(elimit_target_kernels scalar)
    endif()
  endif()
elseif(CMAKE_SYSTEM_PROCESSOR MATCHES "^(aarch64|arm64|ARM64)$")
  set(elimit_target_kernels scalar neon)
else()
  set(elimit_target_kernels scalar)
endif()

if(ELIMIT_WIDEST_KERNEL STREQUAL "")
  list(GET elimit_target_kernels -1 elimit_widest_kernel)
elseif(ELIMIT_WIDEST_KERNEL IN_LIST elimit_target_kernels)
  set(elimit_widest_kernel ${ELIMIT_WIDEST_KERNEL})
elseif(ELIMIT_WIDEST_KERNEL MATCHES "^(avx2|avx512|neon)$")
  message(FATAL_ERROR "ELIMIT_WIDEST_KERNEL=${ELIMIT_WIDEST_KERNEL}: not a kernel of ${CMAKE_SYSTEM_NAME} on "
                      "${CMAKE_SYSTEM_PROCESSOR}, whose kernels are: ${elimit_target_kernels} (avx2 and avx512 "
                      "on x86, on Windows with an assembler that has -muse-unaligned-vector-move; neon on aarch64)")
else()
  message(FATAL_ERROR "ELIMIT_WIDEST_KERNEL=${ELIMIT_WIDEST_KERNEL}: expected scalar, avx2, avx512 or neon (or empty)")
endif()
message(STATUS "Widest kernels: ${elimit_widest_kernel} (of ${elimit_target_kernels})")
