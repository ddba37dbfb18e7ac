# Layers and their include roots.
#
# Every layer of the kit is one library target whose sources live in a few
# folders. Code includes the kit's headers by folder ("exif/ifdWalk.h"),
# never by bare name, and a layer's include root shows exactly its own
# folders: a folder of <build>/include-roots/<layer>/ holds one link per
# folder to its place in the source tree. A layer links the layers it builds
# on, so their roots reach its compile lines too, and nothing else does: an
# include of a higher layer's header does not compile.

# kv_layer(<target> <OBJECT|STATIC|INTERFACE> FOLDERS <folder>... [HEADERS <header>...]
#          [SOURCES <file>...] [USES <layer or library>...])
# Folders are paths from the calling CMakeLists.txt; "." is its own folder.
# Sources are given relative to it as well. An INTERFACE layer is headers
# only. With HEADERS the layer's folder (one) shows only the headers named,
# one link a header, so that two layers can divide one folder's headers
# between them and a layer built on the first sees nothing of the second.
function(kv_layer target kind)
  cmake_parse_arguments(L "" "" "FOLDERS;SOURCES;USES;HEADERS" ${ARGN})
  set(root ${PROJECT_BINARY_DIR}/include-roots/${target})
  file(REMOVE_RECURSE ${root})
  file(MAKE_DIRECTORY ${root})
  list(LENGTH L_FOLDERS folderCount)
  if(L_HEADERS AND NOT folderCount EQUAL 1)
    message(FATAL_ERROR "kv_layer(${target}): HEADERS name the headers of one folder")
  endif()
  foreach(folder ${L_FOLDERS})
    get_filename_component(path ${CMAKE_CURRENT_SOURCE_DIR}/${folder} ABSOLUTE)
    get_filename_component(name ${path} NAME)
    if(L_HEADERS)
      file(MAKE_DIRECTORY ${root}/${name})
      foreach(header ${L_HEADERS})
        file(CREATE_LINK ${path}/${header} ${root}/${name}/${header} SYMBOLIC)
      endforeach()
    else()
      file(CREATE_LINK ${path} ${root}/${name} SYMBOLIC)
    endif()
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
