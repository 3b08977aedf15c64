# The installed layout: corvala in bin/, the actor plug-ins in one folder of
# their own (BEAM_INSTALL_PLUGINDIR, lib/corvala/actors by default), the README
# and docs/ in the doc folder. corvala looks for its plug-ins in that folder, found from
# its own place, so an installed tree can be moved or unpacked anywhere.
include(GNUInstallDirs)

set(BEAM_INSTALL_PLUGINDIR ${CMAKE_INSTALL_LIBDIR}/corvala/actors CACHE STRING
    "Folder for the actor plug-ins, relative to the install prefix")
if(IS_ABSOLUTE "${BEAM_INSTALL_PLUGINDIR}")
  message(FATAL_ERROR "BEAM_INSTALL_PLUGINDIR must be relative to the prefix, not ${BEAM_INSTALL_PLUGINDIR}")
endif()
# The plug-in folder seen from the program's folder, e.g. "../lib/corvala/actors".
file(RELATIVE_PATH BEAM_PLUGINDIR_FROM_BINDIR
     ${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR} ${CMAKE_INSTALL_PREFIX}/${BEAM_INSTALL_PLUGINDIR})
