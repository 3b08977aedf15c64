# `cmake --install`: the corvala program, the actor plug-ins, the README and docs/,
# nothing else (tests check the installed tree file by file).
install(TARGETS corvala RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
foreach(plugin Beamcatch Beamcast)
  if(TARGET ${plugin})
    install(TARGETS ${plugin} LIBRARY DESTINATION ${BEAM_INSTALL_PLUGINDIR})
  endif()
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs DESTINATION ${CMAKE_INSTALL_DOCDIR} FILES_MATCHING PATTERN "*.md")
