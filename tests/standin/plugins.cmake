# Plug-ins for the host tests: the probe actor, and a module without an entry point.
corvala_add_plugin(corvala_probe_plugin SOURCES probe_actor.cpp)

add_library(corvala_no_entry_plugin MODULE no_entry.cpp)
set_target_properties(corvala_no_entry_plugin PROPERTIES PREFIX "")

# Each actor plug-in exports its entry point and nothing else, in every build:
# the plug-ins' version script also hides what the sanitizers add.
foreach(plugin corvala_probe_plugin Beamcatch Beamcast)
  if(TARGET ${plugin})
    add_test(NAME ${plugin}_exports COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/check_exports $<TARGET_FILE:${plugin}>)
  endif()
endforeach()
