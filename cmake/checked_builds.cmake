# The builds that hold the code to account (CI makes them, see CMakePresets.json):
#   CMAKE_COMPILE_WARNING_AS_ERROR=ON  every compiler warning is an error
#   ELIMIT_SANITIZE=address,undefined  instrumented with these sanitizers, as
#   ELIMIT_SANITIZE=thread             for -fsanitize=; a finding ends the process
set(ELIMIT_SANITIZE "" CACHE STRING "Sanitizers to build with (-fsanitize= list), empty for none")

# The sanitizers instrument everything the build compiles, GoogleTest too, so
# that what they see in a test's process is all of one kind.
if(ELIMIT_SANITIZE)
  add_compile_options(-fsanitize=${ELIMIT_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=${ELIMIT_SANITIZE})
endif()
