# Runs while installing (from the install code of kv_install_library): writes
# <name>.pc from kvLibrary.pc.in for the prefix being installed into and
# installs it. Folders given relative to the prefix are written through
# ${exec_prefix} and ${prefix}, absolute ones as they are.
set(KV_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
set(KV_PC_LIBDIR_VALUE "${KV_PC_LIBDIR}")
if(NOT IS_ABSOLUTE "${KV_PC_LIBDIR}")
  set(KV_PC_LIBDIR_VALUE "\${exec_prefix}/${KV_PC_LIBDIR}")
endif()
set(KV_PC_INCLUDEDIR_VALUE "${KV_PC_INCLUDEDIR}")
if(NOT IS_ABSOLUTE "${KV_PC_INCLUDEDIR}")
  set(KV_PC_INCLUDEDIR_VALUE "\${prefix}/${KV_PC_INCLUDEDIR}")
endif()
configure_file("${KV_PC_TEMPLATE}" "${KV_PC_OUTPUT}" @ONLY)

set(pcdir "${KV_PC_PCDIR}")
if(NOT IS_ABSOLUTE "${pcdir}")
  set(pcdir "${CMAKE_INSTALL_PREFIX}/${pcdir}")
endif()
# file(INSTALL) adds DESTDIR and records the file in the install manifest.
file(INSTALL DESTINATION "${pcdir}" TYPE FILE FILES "${KV_PC_OUTPUT}")
