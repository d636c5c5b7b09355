# Checks a kernel's object file: its functions outside the kernel hold no
# instruction of a vector set wider than the target's baseline, and the
# kernel holds the instructions it is for. On 64-bit x86 an instruction whose
# first byte after address-size and segment prefixes is 0xc4 or 0xc5 is VEX
# encoded (avx, avx2) and one whose first byte is 0x62 is EVEX encoded
# (avx512); the baseline, SSE2, has neither.
#
#   cmake -DOBJDUMP=... -DOBJECTS=a.o|b.o|... -DSOURCE=step_lanes_ifma.cpp
#         -DKERNEL=regex -DEXPECT=regex -P check_kernel_object.cmake
# OBJECTS are the layer's objects, '|' between them; the one built from
# SOURCE is checked. KERNEL matches the (demangled) names of the functions
# allowed wider instructions; EXPECT, when given, an instruction that must
# appear in them.
foreach(variable OBJDUMP OBJECTS SOURCE)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "check_kernel_object.cmake: ${variable} is not set")
  endif()
endforeach()
string(REPLACE "|" ";" objects "${OBJECTS}")
set(object "")
foreach(candidate IN LISTS objects)
  get_filename_component(name "${candidate}" NAME)
  if(name MATCHES "^${SOURCE}\\.(o|obj)$")
    set(object "${candidate}")
  endif()
endforeach()
if(NOT object)
  message(FATAL_ERROR "no object built from ${SOURCE} among ${OBJECTS}")
endif()
execute_process(COMMAND ${OBJDUMP} -d -C ${object} OUTPUT_VARIABLE listing RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -d -C ${object} failed: ${status}")
endif()
# One list element a line: brackets and semicolons of names would split it.
string(REPLACE ";" "," listing "${listing}")
string(REPLACE "[" "(" listing "${listing}")
string(REPLACE "]" ")" listing "${listing}")
string(REPLACE "\\" "/" listing "${listing}")
string(REPLACE "\n" ";" lines "${listing}")

set(function "")
set(in_kernel FALSE)
set(functions 0)
set(wide_outside 0)
set(expected_found FALSE)
foreach(line IN LISTS lines)
  if(line MATCHES "^[0-9a-f]+ <(.*)>:$")
    set(function "${CMAKE_MATCH_1}")
    math(EXPR functions "${functions} + 1")
    set(in_kernel FALSE)
    if(DEFINED KERNEL AND NOT KERNEL STREQUAL "" AND function MATCHES "${KERNEL}")
      set(in_kernel TRUE)
    endif()
  # GNU objdump puts a tab after the address, llvm-objdump spaces.
  elseif(line MATCHES "^ *[0-9a-f]+:[ \t]+([0-9a-f][0-9a-f]( [0-9a-f][0-9a-f])*)[ \t]*\t(.+)$")
    set(bytes "${CMAKE_MATCH_1} ")
    set(instruction "${CMAKE_MATCH_3}")
    if(in_kernel)
      if(DEFINED EXPECT AND NOT EXPECT STREQUAL "" AND instruction MATCHES "${EXPECT}")
        set(expected_found TRUE)
      endif()
    elseif(bytes MATCHES "^((26|2e|36|3e|64|65|67) )*(62|c4|c5) " OR instruction MATCHES "%[yz]mm|%k[0-7]")
      math(EXPR wide_outside "${wide_outside} + 1")
      if(wide_outside LESS_EQUAL 10)
        message(STATUS "outside the kernel, in ${function}: ${instruction}")
      endif()
    endif()
  endif()
endforeach()
if(functions EQUAL 0)
  message(FATAL_ERROR "no function found in ${object}")
endif()
if(wide_outside GREATER 0)
  message(FATAL_ERROR "${wide_outside} instructions of a wider set outside the kernel in ${object}")
endif()
if(DEFINED EXPECT AND NOT EXPECT STREQUAL "" AND NOT expected_found)
  message(FATAL_ERROR "no instruction matching ${EXPECT} in the kernel's functions of ${object}")
endif()
message(STATUS "${object}: ${functions} functions, none outside the kernel wider than the baseline")
