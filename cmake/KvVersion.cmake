# File versions of the kit's libraries and plug-ins.
#
# kv_version_note(<target> [VERSION <major>[.<minor>[.<build>[.<revision>]]]])
# gives a shared library or module its file version as an ELF note in a
# section of its own (platform/kvVersionNote.h), which the platform layer's
# fileVersion reads from the file without loading it. The version defaults to
# the project's; missing parts are 0, each part is 0..65535. The note adds no
# symbol, so a plug-in's exports stay exactly its entry points.
set(KV_VERSION_NOTE_TEMPLATE ${CMAKE_CURRENT_LIST_DIR}/kvVersionNote.c.in)

function(kv_version_note target)
  cmake_parse_arguments(V "" "VERSION" "" ${ARGN})
  if(NOT V_VERSION)
    set(V_VERSION ${PROJECT_VERSION})
  endif()
  if(NOT V_VERSION MATCHES "^[0-9]+(\\.[0-9]+)?(\\.[0-9]+)?(\\.[0-9]+)?$")
    message(FATAL_ERROR "kv_version_note(${target}): version \"${V_VERSION}\" is not 1 to 4 numbers")
  endif()
  string(REPLACE "." ";" parts ${V_VERSION})
  list(LENGTH parts count)
  while(count LESS 4)
    list(APPEND parts 0)
    math(EXPR count "${count} + 1")
  endwhile()
  foreach(part ${parts})
    if(part GREATER 65535)
      message(FATAL_ERROR "kv_version_note(${target}): part ${part} of ${V_VERSION} exceeds 65535")
    endif()
  endforeach()
  list(GET parts 0 KV_NOTE_MAJOR)
  list(GET parts 1 KV_NOTE_MINOR)
  list(GET parts 2 KV_NOTE_BUILD)
  list(GET parts 3 KV_NOTE_REVISION)
  set(KV_NOTE_TARGET ${target})
  set(KV_NOTE_HEADER ${PROJECT_SOURCE_DIR}/platform/kvVersionNote.h)
  set(source ${CMAKE_CURRENT_BINARY_DIR}/versionNotes/${target}.c)
  configure_file(${KV_VERSION_NOTE_TEMPLATE} ${source} @ONLY)
  target_sources(${target} PRIVATE ${source})
endfunction()
