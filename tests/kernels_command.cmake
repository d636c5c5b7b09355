# elimit-kernels as a user runs it: its report, --help and --version, and
# every other argument refused with one line on standard error and status 2.
#   cmake -DPROGRAM=PATH -DVERSION=X.Y [-DEMULATOR=A|B|...] -P kernels_command.cmake
# EMULATOR is the command, its words separated by "|", that runs a
# cross-built program.
foreach(name PROGRAM VERSION)
  if(NOT DEFINED ${name})
    message(FATAL_ERROR "kernels_command.cmake: ${name} is not given")
  endif()
endforeach()
string(REPLACE "|" ";" emulator "${EMULATOR}")
set(failures "")

# Each case: its name, then the arguments (separated by ","; "-" for none,
# "<empty>" for one empty argument), the status, and the names of the
# patterns the whole standard output and standard error must match.
# The table's vector kernels, then each scalar kernel once, last.
set(report "^cpu features:[a-z0-9 ]*\r?\nthe kernel table, widest first:\r?\n(  (walk|step) (avx2|avx512|ifma|neon) +[^\n]*\r?\n)*  walk scalar +[^\n]*\r?\n  step scalar +[^\n]*\r?\nwalk kernel: (scalar|avx2|avx512|neon)\r?\nstep kernel: (scalar|avx2|ifma|neon)\r?\nchoice with its proofs: [0-9.]+ us\r?\n$")
set(usage "^Usage: elimit-kernels \\[--help \\| --version\\]\r?\n")
set(refusal "^elimit-kernels: unexpected argument '[^']*' \\(try --help\\)\r?\n$")
set(version "^elimit-kernels ${VERSION}\r?\n$")
set(nothing "^$")
set(cases
  "the report|-|0|report|nothing"
  "--help|--help|0|usage|nothing"
  "--version|--version|0|version|nothing"
  "an unknown option|--walk=avx2|2|nothing|refusal"
  "a word|avx2|2|nothing|refusal"
  "--help with more|--help,extra|2|nothing|refusal"
  "an empty argument|<empty>|2|nothing|refusal"
)
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(GET fields 0 name)
  list(GET fields 1 arguments)
  list(GET fields 2 expected_status)
  list(GET fields 3 output_pattern)
  list(GET fields 4 errors_pattern)
  set(expected_output "${${output_pattern}}")
  set(expected_errors "${${errors_pattern}}")
  if(arguments STREQUAL "-")
    execute_process(COMMAND ${emulator} "${PROGRAM}"
      OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE status)
  elseif(arguments STREQUAL "<empty>")
    execute_process(COMMAND ${emulator} "${PROGRAM}" ""
      OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE status)
  else()
    string(REPLACE "," ";" arguments "${arguments}")
    execute_process(COMMAND ${emulator} "${PROGRAM}" ${arguments}
      OUTPUT_VARIABLE output ERROR_VARIABLE errors RESULT_VARIABLE status)
  endif()
  if(NOT status STREQUAL expected_status)
    string(APPEND failures "${name}: status ${status}, not ${expected_status}\n")
  endif()
  if(NOT output MATCHES "${expected_output}")
    string(APPEND failures "${name}: standard output '${output}' does not match '${expected_output}'\n")
  endif()
  if(NOT errors MATCHES "${expected_errors}")
    string(APPEND failures "${name}: standard error '${errors}' does not match '${expected_errors}'\n")
  endif()
  # Each family's kernel is the widest whose proof passed here, else the
  # scalar one.
  if(name STREQUAL "the report")
    foreach(family walk step)
      string(REGEX MATCH "\n${family} kernel: ([a-z0-9]+)" chosen_line "${output}")
      set(chosen "${CMAKE_MATCH_1}")
      set(widest scalar)
      if(output MATCHES "\n  ${family} ([a-z0-9]+) +proof passed in [0-9.]+ us")
        set(widest "${CMAKE_MATCH_1}")
      endif()
      if(NOT chosen STREQUAL widest)
        string(APPEND failures "the report: ${family} kernel ${chosen}, not the widest proven, ${widest}\n")
      endif()
    endforeach()
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
