# An uninstall for the user's own install: `cmake --install` leaves beside
# the tools' code (share/elimit) a manifest of every file it put under the
# prefix and every folder it made there, and a script, share/elimit/uninstall,
# that removes exactly those: the files, then each of those folders that is
# empty, never a file that a Debian package owns. Both are the component
# uninstaller, which the packages leave out (cmake/packages_by_generator.cmake):
# a package has its own manager, and packaging writes no manifest of this.
#
# elimit_uninstall_begin() must come before every other install rule and
# elimit_uninstall_end() after every one: the first notes which folders are
# there before the install, the last what the install added.

function(elimit_uninstall_begin)
  install(CODE "set(elimit_uninstall_folder \"${CMAKE_INSTALL_DATADIR}/elimit\")
set(elimit_uninstall_script \"${PROJECT_SOURCE_DIR}/cmake/uninstall.sh.in\")
set(elimit_uninstall_work \"${PROJECT_BINARY_DIR}/uninstall\")" COMPONENT uninstaller)
  install(SCRIPT ${PROJECT_SOURCE_DIR}/cmake/uninstall_begin.cmake COMPONENT uninstaller)
endfunction()

function(elimit_uninstall_end)
  install(SCRIPT ${PROJECT_SOURCE_DIR}/cmake/uninstall_end.cmake COMPONENT uninstaller)
endfunction()
