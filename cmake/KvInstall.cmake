# Installation of the kit's deliverables (`cmake --install <build> --prefix <dir>`).
#
# Only what a host links or loads is installed: the shared libraries with
# their public headers and pkg-config files, and the plug-ins. The static
# support and platform layers and the object layers are compiled into the
# libraries and never installed; tests, benchmarks, fuzz targets and the
# sample host have no install rules.
#
# Every installed library and plug-in carries the run path $ORIGIN: it finds
# the kit's libraries it links in its own folder.
#
# Layout (GNUInstallDirs):
#   ${CMAKE_INSTALL_INCLUDEDIR}/            public headers, included by file name
#   ${CMAKE_INSTALL_LIBDIR}/                lib<name>.so.<major>.<minor>.<patch>,
#                                           lib<name>.so.<major> (the SONAME),
#                                           lib<name>.so; plug-ins beside them
#   ${CMAKE_INSTALL_LIBDIR}/pkgconfig/      <name>.pc per shared library

include(GNUInstallDirs)

# kv_install_library(<target> [PLUGIN] [DESTINATION <dir>] [DESCRIPTION <text>]
#                    [HEADERS <file>...] [REQUIRES <pkg-config module>...])
#
# A shared library gets VERSION/SOVERSION from the project's version
# (SONAME lib<name>.so.<major>), is installed under CMAKE_INSTALL_LIBDIR with
# its HEADERS (paths from the top of the source tree) under
# CMAKE_INSTALL_INCLUDEDIR, and gets <target>.pc, whose Requires lists
# REQUIRES (for a library whose headers or exports build on another one).
#
# A PLUGIN (a MODULE library, loaded by name, never linked) is installed as
# it is named, without version links, headers or pkg-config file, by default
# beside the libraries: the module loader looks in the folder of the library
# that asks. DESTINATION overrides the folder (relative to the prefix).
function(kv_install_library target)
  cmake_parse_arguments(I "PLUGIN" "DESTINATION;DESCRIPTION" "HEADERS;REQUIRES" ${ARGN})
  if(I_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "kv_install_library(${target}): unknown arguments ${I_UNPARSED_ARGUMENTS}")
  endif()
  set(destination ${CMAKE_INSTALL_LIBDIR})
  if(I_DESTINATION)
    set(destination ${I_DESTINATION})
  endif()

  # The run path is $ORIGIN, so that the library finds the libraries it links
  # beside itself whatever run path the host has (the loader applies a
  # program's RUNPATH to the program's own needs only). The copy in the build
  # has it too, since every library and plug-in lands in one output folder:
  # nothing is rewritten at the install, and no copy gets the empty entries
  # that would make room for it, which the loader reads as the current
  # folder.
  set_target_properties(${target} PROPERTIES INSTALL_RPATH "$ORIGIN" BUILD_WITH_INSTALL_RPATH ON)

  if(I_PLUGIN)
    install(TARGETS ${target} LIBRARY DESTINATION ${destination})
    return()
  endif()

  get_target_property(type ${target} TYPE)
  if(NOT type STREQUAL "SHARED_LIBRARY")
    message(FATAL_ERROR "kv_install_library(${target}): a ${type} is not shipped")
  endif()
  set_target_properties(${target} PROPERTIES
    VERSION ${PROJECT_VERSION}
    SOVERSION ${PROJECT_VERSION_MAJOR})
  install(TARGETS ${target} LIBRARY DESTINATION ${destination})
  list(TRANSFORM I_HEADERS PREPEND ${PROJECT_SOURCE_DIR}/)
  install(FILES ${I_HEADERS} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

  # The .pc file is written while installing, so that its prefix is the one
  # installed into, also when `cmake --install --prefix` overrides the
  # configured CMAKE_INSTALL_PREFIX.
  if(NOT I_DESCRIPTION)
    set(I_DESCRIPTION "${target}, a library of the Tavex imaging kit")
  endif()
  list(JOIN I_REQUIRES ", " requires)
  set(template ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/kvLibrary.pc.in)
  set(script ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/KvWritePkgConfig.cmake)
  install(CODE "
    set(KV_PC_TEMPLATE [==[${template}]==])
    set(KV_PC_OUTPUT [==[${PROJECT_BINARY_DIR}/pkgconfig/${target}.pc]==])
    set(KV_PC_NAME [==[${target}]==])
    set(KV_PC_DESCRIPTION [==[${I_DESCRIPTION}]==])
    set(KV_PC_VERSION [==[${PROJECT_VERSION}]==])
    set(KV_PC_REQUIRES [==[${requires}]==])
    set(KV_PC_LIBRARY [==[$<TARGET_FILE_BASE_NAME:${target}>]==])
    set(KV_PC_LIBDIR [==[${destination}]==])
    set(KV_PC_INCLUDEDIR [==[${CMAKE_INSTALL_INCLUDEDIR}]==])
    set(KV_PC_PCDIR [==[${CMAKE_INSTALL_LIBDIR}/pkgconfig]==])
    include([==[${script}]==])")
endfunction()
