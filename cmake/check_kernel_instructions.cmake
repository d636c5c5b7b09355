# Checks that the vector kernels' instructions stay inside the kernels: in
# the program, only the functions of a kernel's namespace that its source
# marks for its instruction set hold a VEX or EVEX instruction (a mnemonic
# that starts with v, or a mask register), and only the avx512 kernel's hold
# a 512-bit or mask register. Everything else, the kernels' own entry points
# that move lanes to columns and back included, is built for the baseline
# CPU and runs on any x86 CPU of the program's word size.
#   cmake -DOBJDUMP=objdump -DPROGRAM=build/elimit [-DEXPECT=vpmadd52huq] -P cmake/check_kernel_instructions.cmake
# With -DARCH=aarch64: the neon kernel needs nothing past the baseline, so
# what is checked is that no instruction of the program's own code needs
# more (none names a scalable vector or predicate register; the C library's
# variants for other CPUs, chosen by its own check, are not the program's),
# and that the neon kernel holds its vector instructions (EXPECT, such as
# umull, among them).
# The step lanes' ifma kernel counts as an avx512 one, its avx2 kernel as an
# avx2 one: their regions (with_ifma, with_avx2) and entry points. EXPECT names an
# instruction that must be found inside the avx512 kernels.
# Every function found at fault is reported, and the script fails if there
# is any, or if no kernel function was found at all (a check that saw none
# would pass anything).

cmake_minimum_required(VERSION 3.25)

if(NOT OBJDUMP OR NOT PROGRAM)
  message(FATAL_ERROR "usage: cmake -DOBJDUMP=<objdump> -DPROGRAM=<program> -P ${CMAKE_CURRENT_LIST_FILE}")
endif()
execute_process(COMMAND ${OBJDUMP} -d --no-show-raw-insn -C ${PROGRAM}
                OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} could not read ${PROGRAM}")
endif()

# The kernels' baseline functions: in the kernel's namespace, not marked.
set(baseline_in_kernels "walk_single_blocks|walk_pair_blocks|put|taken")
string(REGEX REPLACE "\n" ";" lines "${listing}")

if(ARCH STREQUAL "aarch64")
  set(function "")
  set(in_kernel OFF)
  set(faults "")
  set(kernel_functions 0)
  set(expected_found OFF)
  foreach(line IN LISTS lines)
    if(line MATCHES "^[0-9a-f]+ <(.*)>:$")
      set(function "${CMAKE_MATCH_1}")
      set(in_kernel OFF)
      set(own OFF)
      if(function MATCHES "^(main|(arithmetic|approximation|rows|report|pipeline|platform|program)::)"
         OR function MATCHES "^[^(<]*[ <](arithmetic|approximation|rows|report|pipeline|platform|program)::")
        set(own ON)
      endif()
      if(function MATCHES "approximation::detail::neon::\\(anonymous namespace\\)::")
        set(in_kernel ON)
      endif()
      set(counted OFF)
      continue()
    endif()
    if(NOT line MATCHES "^ +[0-9a-f]+:[ \t]+([a-z0-9.]+)(.*)$")
      continue()
    endif()
    set(mnemonic ${CMAKE_MATCH_1})
    set(operands "${CMAKE_MATCH_2}")
    if(own AND operands MATCHES "(^|[ \t,{])(z[0-9]+\\.|p[0-9]+/|p[0-9]+\\.)")
      list(APPEND faults "${function}: ${mnemonic}${operands}")
    endif()
    if(in_kernel AND operands MATCHES "v[0-9]+\\.(2d|2s|4s)")
      if(EXPECT AND mnemonic STREQUAL EXPECT)
        set(expected_found ON)
      endif()
      if(NOT counted)
        math(EXPR kernel_functions "${kernel_functions} + 1")
        set(counted ON)
      endif()
    endif()
  endforeach()
  foreach(fault IN LISTS faults)
    message(SEND_ERROR "past the baseline: ${fault}")
  endforeach()
  if(EXPECT AND NOT expected_found)
    message(SEND_ERROR "${PROGRAM}: no ${EXPECT} inside the neon kernel")
  endif()
  if(kernel_functions EQUAL 0)
    message(SEND_ERROR "${PROGRAM}: no vector kernel's instructions found")
  endif()
  return()
endif()
set(function "")
set(kind "")
set(faults "")
set(kernel_functions 0)
set(expected_found OFF)
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-f]+ <(.*)>:$")
    set(function "${CMAKE_MATCH_1}")
    set(kind baseline)
    if(function MATCHES "approximation::detail::(avx2|avx512)::\\(anonymous namespace\\)::([a-z_]+)")
      set(kernel ${CMAKE_MATCH_1})
      if(NOT CMAKE_MATCH_2 MATCHES "^(${baseline_in_kernels})$")
        set(kind ${kernel})
      endif()
    elseif(function MATCHES "approximation::detail::\\(anonymous namespace\\)::with_ifma::"
           OR function MATCHES "^approximation::detail::step_block_ifma\\(")
      set(kind avx512)
    elseif(function MATCHES "approximation::detail::\\(anonymous namespace\\)::with_avx2::"
           OR function MATCHES "^approximation::detail::step_block_avx2_vector\\(")
      set(kind avx2)
    endif()
    set(reported OFF)
    continue()
  endif()
  if(reported OR NOT line MATCHES "^ +[0-9a-f]+:[ \t]+([a-z0-9]+)(.*)$")
    continue()
  endif()
  set(mnemonic ${CMAKE_MATCH_1})
  set(operands "${CMAKE_MATCH_2}")
  set(wide OFF)
  set(widest OFF)
  if(mnemonic MATCHES "^v" OR mnemonic MATCHES "^k")
    set(wide ON)
  endif()
  if(operands MATCHES "%zmm|%k[0-7]" OR mnemonic MATCHES "^k")
    set(widest ON)
  endif()
  if(kind STREQUAL "avx512")
    if(EXPECT AND mnemonic STREQUAL EXPECT)
      set(expected_found ON)
    endif()
    if(wide)
      math(EXPR kernel_functions "${kernel_functions} + 1")
    endif()
  elseif(kind STREQUAL "avx2" AND NOT widest)
    if(wide)
      math(EXPR kernel_functions "${kernel_functions} + 1")
      set(reported ON)
    endif()
  elseif(wide OR widest)
    list(APPEND faults "${function}: ${mnemonic}${operands}")
    set(reported ON)
  endif()
endforeach()
foreach(fault IN LISTS faults)
  message(SEND_ERROR "outside its kernel: ${fault}")
endforeach()
if(EXPECT AND NOT expected_found)
  message(SEND_ERROR "${PROGRAM}: no ${EXPECT} inside the avx512 kernels")
endif()
if(kernel_functions EQUAL 0)
  message(SEND_ERROR "${PROGRAM}: no vector kernel's instructions found")
endif()
