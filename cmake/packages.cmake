# What `cmake --install` puts in place and what `cpack` packs from it:
#   Linux:   bin/elimit and share/man/man1/elimit.1, as elimit-VERSION-Linux.tar.gz
#            and a Debian package elimit_VERSION-1_ARCH.deb (cpack --preset default)
#   Windows: elimit.exe and README.txt (how to run it) side by side, as
#            elimit-VERSION-win64.zip or elimit-VERSION-win32.zip
#            (cpack --preset windows-x86_64, cpack --preset windows-i686)
# The program's own install rule is in program/CMakeLists.txt; on Windows its
# folder (CMAKE_INSTALL_BINDIR) is the top of the package.
if(WIN32)
  # The text is kept with LF line ends and packed with CR LF, as Notepad and
  # the console show it.
  configure_file(doc/windows-readme.txt README.txt @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/README.txt DESTINATION .)
  set(CPACK_GENERATOR ZIP)
else()
  install(FILES doc/elimit.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  set(CPACK_GENERATOR TGZ DEB)
endif()

set(CPACK_PACKAGE_NAME elimit)
set(CPACK_PACKAGE_CONTACT "elimit maintainers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "approximate e as the limit of (1 + 1/s)^s, exactly to a fixed arithmetic rule")
set(CPACK_PACKAGE_DESCRIPTION [[
For each of 10,000,000 step counts s, elimit multiplies 1 by the
compounding factor 1 + 1/s, s times in a row, each product in extended
precision rounded to double precision, and prints s and the product as a
line of Shift_JIS text: every byte of its output is fixed.]])
# Only the program goes into a package, stripped of its symbols.
set(CPACK_STRIP_FILES ON)

# The Debian package: its dependencies (the C and C++ runtimes) come from
# dpkg-shlibdeps, from the program as linked.
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_SECTION math)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)

include(CPack)
