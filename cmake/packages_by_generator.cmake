# Read by cpack for each generator (CPACK_PROJECT_CONFIG_FILE): the Debian
# package installs every component, the others the default one alone, not
# the component debian (the Debian changelog).
if(NOT CPACK_GENERATOR STREQUAL "DEB")
  string(REPLACE ";ALL;" ";Unspecified;" CPACK_INSTALL_CMAKE_PROJECTS "${CPACK_INSTALL_CMAKE_PROJECTS}")
endif()
