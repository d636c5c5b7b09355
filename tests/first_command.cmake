# The README's first command on a machine without GoogleTest, then install:
# a fresh build folder configured with no GoogleTest to be found, the program
# built alone, and `cmake --install` into a staging folder (DESTDIR), whose
# files must be exactly the program and its documents. Then the same
# configuration with ELIMIT_BUILD_TESTS=ON must fail, naming GoogleTest.
#   cmake -DSOURCES=DIR -DWORK=DIR -DGENERATOR=G -DCOMPILER=CXX -DGZIP=GZIP -P first_command.cmake
# WORK is emptied first. GoogleTest is hidden from the build by
# CMAKE_DISABLE_FIND_PACKAGE_GTest and an empty folder for its sources.

foreach(variable SOURCES WORK GENERATOR COMPILER GZIP)
  if(NOT DEFINED ${variable})
    message(FATAL_ERROR "first_command.cmake: ${variable} not given")
  endif()
endforeach()

file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK}/no-googletest)
set(build ${WORK}/build)
set(stage ${WORK}/stage)
set(no_googletest -DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON -DELIMIT_SYSTEM_GOOGLETEST_SOURCES=${WORK}/no-googletest)

function(run_step name)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE output ERROR_VARIABLE output)
  set(${name}_status ${status} PARENT_SCOPE)
  set(${name}_output "${output}" PARENT_SCOPE)
endfunction()

function(step_must_pass name)
  if(NOT ${name}_status EQUAL 0)
    message(FATAL_ERROR "${name} failed (${${name}_status}):\n${${name}_output}")
  endif()
endfunction()

run_step(configure ${CMAKE_COMMAND} -S ${SOURCES} -B ${build} -G ${GENERATOR}
  -DCMAKE_CXX_COMPILER=${COMPILER} ${no_googletest})
step_must_pass(configure)
string(REGEX MATCHALL "[^\n]*test suite is not built[^\n]*" said "${configure_output}")
list(LENGTH said lines)
if(NOT lines EQUAL 1 OR NOT said MATCHES "GoogleTest")
  message(FATAL_ERROR "configuring without GoogleTest did not say so in one line:\n${configure_output}")
endif()

run_step(build ${CMAKE_COMMAND} --build ${build} --target elimit -j 2)
step_must_pass(build)
run_step(install ${CMAKE_COMMAND} -E env DESTDIR=${stage} ${CMAKE_COMMAND} --install ${build})
step_must_pass(install)

# The default prefix, /usr/local, under the staging folder.
set(prefix ${stage}/usr/local)
file(GLOB_RECURSE staged LIST_DIRECTORIES false RELATIVE ${stage} ${stage}/*)
list(SORT staged)
# The program, the tools' launchers and code, a manual page per command, the
# documents, and the uninstaller with its list.
file(GLOB tool_code RELATIVE ${SOURCES}/tools ${SOURCES}/tools/*.py)
list(TRANSFORM tool_code PREPEND usr/local/share/elimit/)
set(expected usr/local/bin/elimit usr/local/bin/elimit-kernels usr/local/bin/elimit-plot usr/local/bin/elimit-progress
  usr/local/share/doc/elimit/changelog.Debian.gz usr/local/share/doc/elimit/copyright
  usr/local/share/elimit/installed-files usr/local/share/elimit/uninstall
  usr/local/share/man/man1/elimit-plot.1.gz usr/local/share/man/man1/elimit-progress.1.gz
  usr/local/share/man/man1/elimit.1.gz ${tool_code})
list(SORT expected)
if(NOT staged STREQUAL expected)
  message(FATAL_ERROR "staged files:\n  ${staged}\nnot:\n  ${expected}\n${install_output}")
endif()
file(SHA256 ${build}/elimit built)
file(SHA256 ${prefix}/bin/elimit installed)
if(NOT built STREQUAL installed)
  message(FATAL_ERROR "bin/elimit is not the program built")
endif()
run_step(executable test -x ${prefix}/bin/elimit)
if(NOT executable_status EQUAL 0)
  message(FATAL_ERROR "bin/elimit is not executable")
endif()
# The companion runs where it is installed.
run_step(companion ${prefix}/bin/elimit-kernels --version)
step_must_pass(companion)
run_step(unpack ${GZIP} -dc ${prefix}/share/man/man1/elimit.1.gz)
step_must_pass(unpack)
file(READ ${SOURCES}/doc/elimit.1 page)
if(NOT unpack_output STREQUAL page)
  message(FATAL_ERROR "share/man/man1/elimit.1.gz is not doc/elimit.1 compressed")
endif()
file(SHA256 ${prefix}/share/doc/elimit/copyright staged_copyright)
file(SHA256 ${SOURCES}/doc/debian/copyright copyright)
if(NOT staged_copyright STREQUAL copyright)
  message(FATAL_ERROR "share/doc/elimit/copyright is not doc/debian/copyright")
endif()

# The suite asked for, with no GoogleTest: an error that names it.
file(REMOVE_RECURSE ${build})
run_step(required ${CMAKE_COMMAND} -S ${SOURCES} -B ${build} -G ${GENERATOR}
  -DCMAKE_CXX_COMPILER=${COMPILER} ${no_googletest} -DELIMIT_BUILD_TESTS=ON)
if(required_status EQUAL 0 OR NOT required_output MATCHES "GoogleTest is not installed")
  message(FATAL_ERROR "ELIMIT_BUILD_TESTS=ON without GoogleTest did not fail naming it (${required_status}):\n"
    "${required_output}")
endif()
file(REMOVE_RECURSE ${WORK})
message(STATUS "configured without GoogleTest, the program built alone and installed: ${expected}")
