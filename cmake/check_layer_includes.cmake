# Checks that every source and header of a layer includes headers of its own
# layer and of the layers it uses alone, and that a numbers-only layer
# includes no header of threads or of the operating system:
#   cmake -DLAYERS=build/layers.txt -DSOURCES=. -P cmake/check_layer_includes.cmake
# LAYERS is the graph the build wrote (cmake/layers.cmake), SOURCES the
# project's source folder. Every fault found is reported, one line each, and
# the script fails if there is any.

cmake_minimum_required(VERSION 3.25)

if(NOT LAYERS OR NOT SOURCES)
  message(FATAL_ERROR "usage: cmake -DLAYERS=<layers.txt> -DSOURCES=<source folder> -P ${CMAKE_CURRENT_LIST_FILE}")
endif()
if(NOT EXISTS ${LAYERS})
  message(FATAL_ERROR "${LAYERS}: no layer graph (configure the build first)")
endif()

# Headers of threads and of the operating system: the standard library's
# concurrency headers, and the C headers of POSIX and Windows.
set(threads_and_os_headers
  atomic barrier condition_variable future latch mutex semaphore shared_mutex
  stop_token thread execution pthread.h unistd.h fcntl.h signal.h csignal
  poll.h dlfcn.h errno.h cerrno termios.h windows.h io.h process.h
  synchapi.h processthreadsapi.h)

file(STRINGS ${LAYERS} graph_lines)
set(layers "")
foreach(line IN LISTS graph_lines)
  string(REPLACE " " ";" fields "${line}")
  list(POP_FRONT fields layer kind)
  list(APPEND layers ${layer})
  set(kind_${layer} ${kind})
  set(uses_${layer} ${fields})
endforeach()

set(faults 0)
foreach(layer IN LISTS layers)
  set(allowed ${layer} ${uses_${layer}})
  list(JOIN allowed ", " allowed_text)
  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE ${SOURCES}
    ${SOURCES}/${layer}/*.hpp ${SOURCES}/${layer}/*.h ${SOURCES}/${layer}/*.cpp)
  list(SORT files)
  foreach(file IN LISTS files)
    file(STRINGS ${SOURCES}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"][^>\"]+[>\"]")
    foreach(include IN LISTS includes)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"].*$" "\\1" header "${include}")
      # The header's path in the project: beside the including file first,
      # as the compiler looks for it, else from the top folder.
      cmake_path(GET file PARENT_PATH file_folder)
      cmake_path(SET beside NORMALIZE "${file_folder}/${header}")
      if(EXISTS ${SOURCES}/${beside} AND NOT beside MATCHES "^\\.\\./")
        set(project_path ${beside})
      else()
        cmake_path(SET project_path NORMALIZE "${header}")
      endif()
      string(FIND "${project_path}" "/" slash)
      if(slash GREATER 0)
        string(SUBSTRING "${project_path}" 0 ${slash} folder)
        # A folder of the project: a layer's, or one that no layer may use
        # (tests, benchmarks, tools).
        if(IS_DIRECTORY ${SOURCES}/${folder} AND NOT folder IN_LIST allowed)
          message("${file}: includes ${header}, of ${folder}/; layer ${layer} may include headers of ${allowed_text} only")
          math(EXPR faults "${faults} + 1")
        endif()
      endif()
      if(kind_${layer} STREQUAL "numbers-only")
        string(TOLOWER "${header}" lower_header)
        if(lower_header IN_LIST threads_and_os_headers OR lower_header MATCHES "^(sys|linux|asm|arpa|netinet)/")
          message("${file}: includes <${header}>, a header of threads or of the operating system; layer ${layer} is numbers only and may include headers of ${allowed_text} and the standard library's non-concurrent headers only")
          math(EXPR faults "${faults} + 1")
        endif()
      endif()
    endforeach()
  endforeach()
endforeach()

if(faults GREATER 0)
  message(FATAL_ERROR "${faults} include(s) cross the layers (the graph is the elimit_layer calls of the top CMakeLists.txt)")
endif()
list(LENGTH layers layer_count)
message("${layer_count} layers, every include allowed")
