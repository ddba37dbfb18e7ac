# Layers and their include roots.
#
# Every layer of the kit is one library target whose sources live in a few
# folders. Code includes the kit's headers by folder ("exif/ifdWalk.h"),
# never by bare name, and a layer's include root shows exactly its own
# folders: a folder of <build>/include-roots/<layer>/ holds one link per
# folder to its place in the source tree. A layer links the layers it builds
# on, so their roots reach its compile lines too, and nothing else does: an
# include of a higher layer's header does not compile.

# kv_layer(<target> <OBJECT|STATIC|INTERFACE> FOLDERS <folder>... [SOURCES <file>...]
#          [USES <layer or library>...])
# Folders are paths from the calling CMakeLists.txt; "." is its own folder.
# Sources are given relative to it as well. An INTERFACE layer is headers
# only.
function(kv_layer target kind)
  cmake_parse_arguments(L "" "" "FOLDERS;SOURCES;USES" ${ARGN})
  set(root ${PROJECT_BINARY_DIR}/include-roots/${target})
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${root})
  foreach(folder ${L_FOLDERS})
    get_filename_component(path ${CMAKE_CURRENT_SOURCE_DIR}/${folder} ABSOLUTE)
    get_filename_component(name ${path} NAME)
    file(CREATE_LINK ${path} ${root}/${name} SYMBOLIC)
  endforeach()
  add_library(${target} ${kind} ${L_SOURCES})
  set(scope PUBLIC)
  if(kind STREQUAL "INTERFACE")
    set(scope INTERFACE)
  endif()
  target_include_directories(${target} ${scope} ${root})
  if(L_USES)
    target_link_libraries(${target} ${scope} ${L_USES})
  endif()
endfunction()
