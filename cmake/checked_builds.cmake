# The builds that hold the code to account (CI makes them, see CMakePresets.json):
#   CMAKE_COMPILE_WARNING_AS_ERROR=ON  every compiler warning is an error
#   ELIMIT_SANITIZE=address,undefined  instrumented with these sanitizers, as
#   ELIMIT_SANITIZE=thread             for -fsanitize=; a finding ends the process
set(ELIMIT_SANITIZE "" CACHE STRING "Sanitizers to build with (-fsanitize= list), empty for none")
set_property(CACHE ELIMIT_SANITIZE PROPERTY STRINGS "" "address,undefined" "thread")

# The sanitizers the suite is built and passes with; any other is refused
# here rather than by the compiler or the first test (the memory sanitizer,
# for one, needs a standard library and a GoogleTest built for it).
set(sanitizers_known address undefined leak thread)
string(REPLACE "," ";" sanitizers "${ELIMIT_SANITIZE}")
foreach(sanitizer IN LISTS sanitizers)
  if(NOT sanitizer IN_LIST sanitizers_known)
    message(FATAL_ERROR "ELIMIT_SANITIZE=${ELIMIT_SANITIZE}: '${sanitizer}' is not a sanitizer this "
      "build supports; use a comma-separated list of address, undefined, leak and thread "
      "(such as address,undefined), or nothing")
  endif()
endforeach()
if("thread" IN_LIST sanitizers AND ("address" IN_LIST sanitizers OR "leak" IN_LIST sanitizers))
  message(FATAL_ERROR "ELIMIT_SANITIZE=${ELIMIT_SANITIZE}: thread cannot be combined with address or leak")
endif()

# The sanitizers instrument everything the build compiles, GoogleTest too, so
# that what they see in a test's process is all of one kind.
if(ELIMIT_SANITIZE)
  add_compile_options(-fsanitize=${ELIMIT_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=${ELIMIT_SANITIZE})
endif()
