# The Windows zip (make windows): the eight programs and somrun, stripped, with a short
# README, in dist/som-demos-VERSION-windows-x86_64.zip. The project states no licence of its
# own, so the zip has none to carry.
set(zip_name som-demos-${PROJECT_VERSION}-windows-x86_64)
set(zip_file ${PROJECT_SOURCE_DIR}/dist/${zip_name}.zip)
set(zip_stage ${CMAKE_BINARY_DIR}/zip)
file(MAKE_DIRECTORY ${zip_stage})
set(zip_commands)
foreach(executable IN LISTS SOM_PROGRAMS ITEMS somrun)
  list(APPEND zip_commands COMMAND ${CMAKE_STRIP} -o ${zip_stage}/${zip_name}/${executable}.exe
                                   $<TARGET_FILE:${executable}>)
endforeach()
add_custom_command(
  OUTPUT ${zip_file}
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${zip_stage}/${zip_name}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${zip_stage}/${zip_name} ${PROJECT_SOURCE_DIR}/dist
  ${zip_commands}
  COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_LIST_DIR}/windows/README.txt ${zip_stage}/${zip_name}/
  # The same bytes from the same executables: every entry dated alike.
  COMMAND ${CMAKE_COMMAND} -E tar cf ${zip_file} --format=zip "--mtime=2026-01-01 00:00:00 UTC" ${zip_name}
  WORKING_DIRECTORY ${zip_stage}
  DEPENDS ${SOM_PROGRAMS} somrun ${CMAKE_CURRENT_LIST_DIR}/windows/README.txt
  COMMENT "Packing dist/${zip_name}.zip"
  VERBATIM)
add_custom_target(windows_zip ALL DEPENDS ${zip_file})
