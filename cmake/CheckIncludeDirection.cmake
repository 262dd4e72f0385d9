# Fails when a file under src/ includes a header of a folder above its own.
#   cmake -DSRC=<source dir>/src -DORDER=<folder,folder,...> -P CheckIncludeDirection.cmake
# ORDER lists the folders bottom to top; a nested folder (admin/script) counts as its own layer. A file may
# include its own folder and the folders listed before it. A folder of src/ missing from ORDER fails too, so
# that every new folder gets its place.
cmake_minimum_required(VERSION 3.22)
if(NOT SRC OR NOT ORDER)
  message(FATAL_ERROR "usage: cmake -DSRC=<dir> -DORDER=<a,b,...> -P CheckIncludeDirection.cmake")
endif()
string(REPLACE "," ";" ORDER "${ORDER}")
get_filename_component(SRC "${SRC}" ABSOLUTE)

# The layer of a path relative to src/ ("link/Frame.h"): the longest folder of ORDER that it starts with.
function(layer_of path out_layer)
  set(best "")
  foreach(folder ${ORDER})
    string(LENGTH "${folder}" len)
    string(LENGTH "${best}" best_len)
    if(path MATCHES "^${folder}/" AND len GREATER best_len)
      set(best "${folder}")
    endif()
  endforeach()
  set(${out_layer} "${best}" PARENT_SCOPE)
endfunction()

set(failures "")
set(checked 0)
file(GLOB_RECURSE files RELATIVE ${SRC} ${SRC}/*.h ${SRC}/*.hpp ${SRC}/*.cpp ${SRC}/*.def)
foreach(file ${files})
  layer_of("${file}" own)
  if(own STREQUAL "")
    string(APPEND failures "  ${file}: its folder has no place in the layer order\n")
    continue()
  endif()
  list(FIND ORDER "${own}" own_rank)
  file(STRINGS ${SRC}/${file} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+/[^\"]+\"")
  foreach(line ${includes})
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*$" "\\1" target "${line}")
    layer_of("${target}" to)
    if(to STREQUAL "")
      continue()  # not one of our folders
    endif()
    math(EXPR checked "${checked} + 1")
    list(FIND ORDER "${to}" to_rank)
    if(to_rank GREATER own_rank)
      string(APPEND failures "  ${file} (${own}) includes \"${target}\" (${to}, a layer above)\n")
    endif()
  endforeach()
endforeach()

if(failures)
  message(FATAL_ERROR "Includes that point up a layer (order, bottom to top: ${ORDER}):\n${failures}")
endif()
message(STATUS "${checked} includes of our folders checked; each points to its own layer or one below")
