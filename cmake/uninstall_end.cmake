# Run by `cmake --install` after everything is installed (cmake/uninstall.cmake):
# the manifest of this install and the script that removes it, into
# share/elimit. A line per path, relative to the prefix: "file PATH" for
# every file installed, then "folder PATH" for every folder the install made,
# the deepest first. A folder counts as made when it was not there before,
# or, deeper than three levels, when a folder above it was made.
# The installed paths are listed without DESTDIR.
string(REGEX REPLACE "/+$" "" prefix "${CMAKE_INSTALL_PREFIX}")
set(files ${elimit_uninstall_files})
foreach(installed IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
  string(FIND "${installed}" "${prefix}/" at)
  if(NOT at EQUAL 0)
    message(FATAL_ERROR "installed outside the prefix ${CMAKE_INSTALL_PREFIX}: ${installed}")
  endif()
  file(RELATIVE_PATH path "${prefix}/" "${installed}")
  list(APPEND files "${path}")
endforeach()
list(APPEND files "${elimit_uninstall_folder}/uninstall" "${elimit_uninstall_folder}/installed-files")
list(REMOVE_DUPLICATES files)
list(SORT files)

set(made ${elimit_uninstall_made})
foreach(path IN LISTS files)
  get_filename_component(folder "${path}" DIRECTORY)
  set(chain "")
  while(NOT folder STREQUAL "")
    list(PREPEND chain "${folder}")
    get_filename_component(folder "${folder}" DIRECTORY)
  endwhile()
  set(above_made FALSE)
  foreach(folder IN LISTS chain)  # from the top down
    string(REGEX MATCHALL "/" slashes "${folder}")
    list(LENGTH slashes depth)
    if(depth LESS 3)
      list(FIND elimit_uninstall_before "${folder}" was_there)
      if(was_there EQUAL -1)
        set(above_made TRUE)
      endif()
    endif()
    if(above_made)
      list(APPEND made "${folder}")
    endif()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES made)
# The deepest first: a folder is empty only once those inside it are gone.
list(SORT made)
list(REVERSE made)
list(APPEND made ${elimit_uninstall_above})

set(text "")
foreach(path IN LISTS files)
  string(APPEND text "file ${path}\n")
endforeach()
foreach(path IN LISTS made)
  string(APPEND text "folder ${path}\n")
endforeach()
set(work "${elimit_uninstall_work}")
file(WRITE "${work}/installed-files" "${text}")
file(RELATIVE_PATH TO_PREFIX "/${elimit_uninstall_folder}" "/")
configure_file("${elimit_uninstall_script}" "${work}/uninstall" @ONLY)
# Put in place afresh: file(INSTALL) would keep a list of the same size
# written in the same second as up to date.
set(destination "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${elimit_uninstall_folder}")
file(REMOVE "${destination}/uninstall" "${destination}/installed-files")
file(INSTALL "${work}/uninstall" DESTINATION "${CMAKE_INSTALL_PREFIX}/${elimit_uninstall_folder}"
  FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
file(INSTALL "${work}/installed-files" DESTINATION "${CMAKE_INSTALL_PREFIX}/${elimit_uninstall_folder}")
