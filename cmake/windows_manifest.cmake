# Every Windows program gets the same manifest (app/program.manifest.in): the
# common controls of version 6, per-monitor DPI awareness and the rights it
# asks for as it starts, level requireAdministrator or asInvoker.
function(velmar_windows_manifest target level)
  set(VELMAR_MANIFEST_NAME ${target})
  set(VELMAR_EXECUTION_LEVEL ${level})
  set(manifest ${CMAKE_CURRENT_BINARY_DIR}/${target}.manifest)
  set(resource ${CMAKE_CURRENT_BINARY_DIR}/${target}.manifest.rc)
  configure_file(${CMAKE_SOURCE_DIR}/app/program.manifest.in ${manifest} @ONLY)
  # Resource 1 of type RT_MANIFEST.
  file(CONFIGURE OUTPUT ${resource} CONTENT "1 24 \"${manifest}\"\n")
  target_sources(${target} PRIVATE ${resource})
  set_source_files_properties(${resource} PROPERTIES OBJECT_DEPENDS ${manifest})
endfunction()
