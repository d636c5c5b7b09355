# The kernels of the lanes' walk (approximation/walk_lanes.hpp) built in:
#   ELIMIT_WIDEST_KERNEL=scalar  the walk of one chain at a time alone
#   ELIMIT_WIDEST_KERNEL=avx2    and the avx2 kernel, chosen at start-up on a
#                                CPU that has avx2 (64-bit x86 only)
#   ELIMIT_WIDEST_KERNEL=avx512  and the avx512 kernels too, chosen on a CPU
#                                that has avx512f (the walk) and avx512 ifma
#                                (the stepped rows)
# Empty (the default) is the widest this target builds. The program picks
# among the kernels built by the CPU's features, once; a cap lets each
# kernel's whole run be checked and timed.
set(ELIMIT_WIDEST_KERNEL "" CACHE STRING "Widest kernels to build: scalar, avx2 or avx512 (empty: the widest the target builds)")
set_property(CACHE ELIMIT_WIDEST_KERNEL PROPERTY STRINGS "" scalar avx2 avx512)

# The vector kernels are built for 64-bit x86 only. On Windows, mingw-w64's GCC does not
# realign the stack for the 32- and 64-byte registers it spills, and Windows keeps
# the stack aligned to 16 bytes only: an aligned move to a misaligned slot
# would end the program there. The assembler then writes every aligned
# vector move as an unaligned one (the same speed on aligned data); an
# assembler without that option builds no vector kernel for Windows.
set(elimit_avx2_options "")
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$" AND CMAKE_SIZEOF_VOID_P EQUAL 8)
  set(elimit_avx2_builds ON)
  if(WIN32)
    include(CheckCXXSourceCompiles)
    set(CMAKE_REQUIRED_FLAGS "-Wa,-muse-unaligned-vector-move")
    check_cxx_source_compiles("int main() { return 0; }" elimit_assembler_moves_unaligned)
    unset(CMAKE_REQUIRED_FLAGS)
    if(elimit_assembler_moves_unaligned)
      set(elimit_avx2_options "-Wa,-muse-unaligned-vector-move")
    else()
      set(elimit_avx2_builds OFF)
    endif()
  endif()
else()
  set(elimit_avx2_builds OFF)
endif()

if(ELIMIT_WIDEST_KERNEL STREQUAL "")
  if(elimit_avx2_builds)
    set(elimit_walk_kernel avx512)
  else()
    set(elimit_walk_kernel scalar)
  endif()
elseif(ELIMIT_WIDEST_KERNEL STREQUAL "scalar")
  set(elimit_walk_kernel scalar)
elseif(ELIMIT_WIDEST_KERNEL MATCHES "^(avx2|avx512)$")
  if(NOT elimit_avx2_builds)
    message(FATAL_ERROR "ELIMIT_WIDEST_KERNEL=${ELIMIT_WIDEST_KERNEL}: the vector kernels are built for 64-bit x86 "
                        "only (on Windows with an assembler that has -muse-unaligned-vector-move), "
                        "not for ${CMAKE_SYSTEM_NAME} on ${CMAKE_SYSTEM_PROCESSOR}")
  endif()
  set(elimit_walk_kernel ${ELIMIT_WIDEST_KERNEL})
else()
  message(FATAL_ERROR "ELIMIT_WIDEST_KERNEL=${ELIMIT_WIDEST_KERNEL}: expected scalar, avx2 or avx512 (or empty)")
endif()
message(STATUS "Widest kernels: ${elimit_walk_kernel}")
