# The layers of the code, one folder and one object library each, and the
# layers each may use. This is the one statement of the allowed graph: a
# layer's library links exactly the layers named after USES, and a layer's
# sources include headers of those layers and of its own alone.
#
#   elimit_layer(NAME [NUMBERS_ONLY] [USES LAYER...])
#       the object library elimit_NAME for the folder NAME; its sources are
#       added in that folder. A NUMBERS_ONLY layer includes no header of
#       threads or of the operating system.
#
# elimit_core, the static library of everything but main, is made of every
# layer's objects (elimit_core_from_layers). The graph is also written to
# layers.txt in the build folder, where the layer include check
# (cmake/check_layer_includes.cmake, a test of the suite) reads it.

define_property(GLOBAL PROPERTY ELIMIT_LAYERS
  BRIEF_DOCS "The code's layers, in the order they were declared")

function(elimit_layer name)
  cmake_parse_arguments(PARSE_ARGV 1 layer "NUMBERS_ONLY" "" "USES")
  foreach(used IN LISTS layer_USES)
    if(NOT TARGET elimit_${used})
      message(FATAL_ERROR "layer ${name} uses ${used}, which is not declared before it")
    endif()
  endforeach()
  add_library(elimit_${name} OBJECT)
  target_include_directories(elimit_${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(elimit_${name} PRIVATE elimit_warnings)
  foreach(used IN LISTS layer_USES)
    target_link_libraries(elimit_${name} PUBLIC elimit_${used})
  endforeach()
  set_property(GLOBAL APPEND PROPERTY ELIMIT_LAYERS ${name})
  set_property(GLOBAL PROPERTY ELIMIT_LAYER_USES_${name} "${layer_USES}")
  set_property(GLOBAL PROPERTY ELIMIT_LAYER_NUMBERS_ONLY_${name} ${layer_NUMBERS_ONLY})
endfunction()

# The static library holding every layer's objects. An object library's
# objects go into the targets that link it directly, so each layer is linked
# here by name.
function(elimit_core_from_layers)
  get_property(layers GLOBAL PROPERTY ELIMIT_LAYERS)
  add_library(elimit_core STATIC)
  foreach(layer IN LISTS layers)
    target_link_libraries(elimit_core PUBLIC elimit_${layer})
  endforeach()
  elimit_write_layer_graph(${PROJECT_BINARY_DIR}/layers.txt)
endfunction()

# One line a layer: its name, then "numbers-only" or "any", then the layers it
# uses.
function(elimit_write_layer_graph file)
  get_property(layers GLOBAL PROPERTY ELIMIT_LAYERS)
  set(graph "")
  foreach(layer IN LISTS layers)
    get_property(uses GLOBAL PROPERTY ELIMIT_LAYER_USES_${layer})
    get_property(numbers_only GLOBAL PROPERTY ELIMIT_LAYER_NUMBERS_ONLY_${layer})
    if(numbers_only)
      set(kind numbers-only)
    else()
      set(kind any)
    endif()
    list(JOIN uses " " uses)
    string(APPEND graph "${layer} ${kind} ${uses}\n")
  endforeach()
  file(CONFIGURE OUTPUT ${file} CONTENT "${graph}")
endfunction()
