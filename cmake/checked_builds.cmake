# Options for the builds that hold the code to account (CI turns them on):
#   ELIMIT_WERROR=ON                   every compiler warning is an error
#   ELIMIT_SANITIZE=address,undefined  instrumented with these sanitizers, as
#   ELIMIT_SANITIZE=thread             for -fsanitize=; a finding ends the process
option(ELIMIT_WERROR "Treat compiler warnings as errors" OFF)
set(ELIMIT_SANITIZE "" CACHE STRING "Sanitizers to build with (-fsanitize= list), empty for none")

if(ELIMIT_WERROR)
  add_compile_options(-Werror)
endif()

if(ELIMIT_SANITIZE)
  add_compile_options(-fsanitize=${ELIMIT_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=${ELIMIT_SANITIZE})
endif()
