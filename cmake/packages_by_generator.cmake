# Read by cpack for each generator (CPACK_PROJECT_CONFIG_FILE): the Debian
# package installs the default component and the component debian (the
# Debian changelog), the others the default one alone. None installs the
# component uninstaller, which is for a user's own install only.
if(CPACK_GENERATOR STREQUAL "DEB")
  string(REGEX REPLACE ";ALL;([^;]*)$" ";Unspecified;\\1;${CPACK_INSTALL_CMAKE_PROJECTS}" projects
    "${CPACK_INSTALL_CMAKE_PROJECTS}")
  string(REGEX REPLACE ";ALL;([^;]*)$" ";debian;\\1" projects "${projects}")
  set(CPACK_INSTALL_CMAKE_PROJECTS "${projects}")
else()
  string(REPLACE ";ALL;" ";Unspecified;" CPACK_INSTALL_CMAKE_PROJECTS "${CPACK_INSTALL_CMAKE_PROJECTS}")
endif()
