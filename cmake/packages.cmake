# What `cmake --install` puts in place and what `cpack` packs from it:
#   Linux:   bin/elimit, the tools bin/elimit-progress and bin/elimit-plot with
#            their code in share/elimit (tools/CMakeLists.txt), a manual page
#            per command in share/man/man1 and share/doc/elimit/copyright, as
#            elimit-VERSION-Linux.tar.gz and a Debian package
#            elimit_VERSION-1_ARCH.deb (cpack --preset default), which holds
#            share/doc/elimit/changelog.Debian.gz too; `cmake --install` alone
#            adds share/elimit/uninstall and its list (cmake/uninstall.cmake)
#   Windows: elimit.exe, elimit-kernels.exe, README.txt (how to run it) and
#            LICENSE.txt side by side, as
#            elimit-VERSION-win64.zip or elimit-VERSION-win32.zip
#            (cpack --preset windows-x86_64, cpack --preset windows-i686)
# The program's own install rule is in program/CMakeLists.txt; on Windows its
# folder (CMAKE_INSTALL_BINDIR) is the top of the package.

# The manual pages (every doc/*.1) and the Debian changelog compressed as
# Debian does it, gzip -9n: no name or time stamp inside, the same bytes from
# every build. The changelog goes into the .deb alone (the component debian),
# and its latest entry must be the version the package has.
function(elimit_compressed_documents)
  find_program(ELIMIT_GZIP gzip REQUIRED)
  set(folder ${CMAKE_CURRENT_BINARY_DIR}/documents)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/doc/*.1)
  set(pages "")
  foreach(source IN LISTS sources)
    get_filename_component(name ${source} NAME)
    add_custom_command(OUTPUT ${folder}/${name}.gz
      COMMAND ${CMAKE_COMMAND} -E copy ${source} ${folder}/${name}
      COMMAND ${ELIMIT_GZIP} -9nf ${folder}/${name}
      DEPENDS ${source}
      VERBATIM)
    list(APPEND pages ${folder}/${name}.gz)
  endforeach()
  set(changelog ${folder}/changelog.Debian.gz)
  add_custom_command(OUTPUT ${changelog}
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_SOURCE_DIR}/doc/debian/changelog
      ${folder}/changelog.Debian
    COMMAND ${ELIMIT_GZIP} -9nf ${folder}/changelog.Debian
    DEPENDS doc/debian/changelog
    VERBATIM)
  add_custom_target(elimit_documents ALL DEPENDS ${pages} ${changelog})
  # Built with the program, so that the program built alone
  # (cmake --build build --target elimit) installs whole.
  add_dependencies(elimit elimit_documents)
  install(FILES ${pages} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  install(FILES doc/debian/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})
  install(FILES ${changelog} DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT debian)

  file(STRINGS doc/debian/changelog latest LIMIT_COUNT 1)
  set(version "${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE}")
  if(NOT latest MATCHES "^elimit \\(${version}\\) ")
    message(FATAL_ERROR "doc/debian/changelog's latest entry is not version ${version}: ${latest}")
  endif()
endfunction()

set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
if(WIN32)
  # The text is kept with LF line ends and packed with CR LF, as Notepad and
  # the console show it.
  configure_file(doc/windows-readme.txt README.txt @ONLY NEWLINE_STYLE CRLF)
  configure_file(LICENSE LICENSE.txt @ONLY NEWLINE_STYLE CRLF)
  install(FILES ${CMAKE_CURRENT_BINARY_DIR}/README.txt ${CMAKE_CURRENT_BINARY_DIR}/LICENSE.txt DESTINATION .)
  set(CPACK_GENERATOR ZIP)
else()
  elimit_compressed_documents()
  set(CPACK_GENERATOR TGZ DEB)
endif()

set(CPACK_PACKAGE_NAME elimit)
set(CPACK_PACKAGE_CONTACT "elimit maintainers <elimit@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "approximate e as the limit of (1 + 1/s)^s, exactly to a fixed arithmetic rule")
set(CPACK_PACKAGE_DESCRIPTION [[
For each of 10,000,000 step counts s, elimit multiplies 1 by the
compounding factor 1 + 1/s, s times in a row, each product in extended
precision rounded to double precision, and prints s and the product as a
line of Shift_JIS text: every byte of its output is fixed.]])
# The program goes into a package stripped of its symbols.
set(CPACK_STRIP_FILES ON)

# The Debian package: the program's dependencies (the C and C++ runtimes) come
# from dpkg-shlibdeps, from the program as linked; the tools need python3,
# and the plotting tool numpy and matplotlib, without which the program and
# the progress meter still serve. The tar.gz leaves out what only the .deb
# holds, and neither holds the uninstaller (cmake/packages_by_generator.cmake).
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION math)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "python3")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "python3-numpy, python3-matplotlib")
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_CURRENT_SOURCE_DIR}/cmake/packages_by_generator.cmake)

include(CPack)
