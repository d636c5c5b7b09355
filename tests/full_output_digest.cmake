# The whole run of the program to a file, and the file's SHA-256 against the
# digest in DIGEST_FILE (a line as sha256sum writes it); the file is removed
# again, whatever the outcome:
#   cmake -DPROGRAM=PATH -DDIGEST_FILE=PATH -DOUTPUT=PATH [-DEMULATOR=A|B|...]
#         -P full_output_digest.cmake
# EMULATOR is the command, its words separated by "|", that runs a
# cross-built program (qemu-user, wine). The run must end with status 0,
# write nothing to standard error, and its output have exactly the digest.
foreach(name PROGRAM DIGEST_FILE OUTPUT)
  if(NOT DEFINED ${name})
    message(FATAL_ERROR "full_output_digest.cmake: ${name} is not given")
  endif()
endforeach()
file(STRINGS "${DIGEST_FILE}" digest_line LIMIT_COUNT 1)
string(REGEX MATCH "^[0-9a-f]+" expected "${digest_line}")
string(LENGTH "${expected}" expected_length)
if(NOT expected_length EQUAL 64)
  message(FATAL_ERROR "${DIGEST_FILE} does not begin with a SHA-256 in hexadecimal: '${digest_line}'")
endif()
string(REPLACE "|" ";" emulator "${EMULATOR}")

# A name of its own for each run, so that two suites at once in one build
# folder do not write to the same file.
string(RANDOM LENGTH 8 suffix)
set(output "${OUTPUT}.${suffix}")
execute_process(COMMAND ${emulator} "${PROGRAM}"
  OUTPUT_FILE "${output}" ERROR_VARIABLE errors RESULT_VARIABLE status)
set(size 0)
set(digest "")
if(EXISTS "${output}")
  file(SIZE "${output}" size)
  file(SHA256 "${output}" digest)
  file(REMOVE "${output}")
endif()
if(NOT status STREQUAL "0")
  message(FATAL_ERROR "${PROGRAM} ended with status ${status} after ${size} bytes: ${errors}")
endif()
if(NOT errors STREQUAL "")
  message(FATAL_ERROR "${PROGRAM} wrote to standard error: ${errors}")
endif()
if(NOT digest STREQUAL expected)
  message(FATAL_ERROR "The whole run's output (${size} bytes) has SHA-256 ${digest}, not ${expected} "
    "(${DIGEST_FILE})")
endif()
message(STATUS "The whole run's output: ${size} bytes, SHA-256 ${digest}")
