# What the mail-client extension looks for when it loads, in the build tree and in an
# installation: the registry file (etc/qv/registry.reg: the report file type whose open command
# names the designer QVW32.EXE in bin/, and the extension's registration naming libqvext32.so in
# lib/), the template reports in the designer's directory bin/, and the help file QVEXT.HLP
# beside the library.  qvclient reads etc/qv/registry.reg beside its own bin/ when the user has no
# registry of their own.
set(qv_registry_file ${CMAKE_BINARY_DIR}/etc/qv/registry.reg)
add_custom_command(OUTPUT ${qv_registry_file}
  COMMAND ${CMAKE_COMMAND} -DBIN=${CMAKE_RUNTIME_OUTPUT_DIRECTORY}
          -DLIB=${CMAKE_LIBRARY_OUTPUT_DIRECTORY} -DOUT=${qv_registry_file}
          -P ${CMAKE_SOURCE_DIR}/cmake/write_registry.cmake
  DEPENDS ${CMAKE_SOURCE_DIR}/cmake/write_registry.cmake
  COMMENT "Writing the registry file of the build"
  VERBATIM)

set(qv_help_source ${CMAKE_SOURCE_DIR}/src/extension/shell/QVEXT.HLP)
set(qv_help_file ${CMAKE_LIBRARY_OUTPUT_DIRECTORY}/QVEXT.HLP)
add_custom_command(OUTPUT ${qv_help_file}
  COMMAND ${CMAKE_COMMAND} -E copy ${qv_help_source} ${qv_help_file}
  DEPENDS ${qv_help_source}
  VERBATIM)

set(qv_program_templates)
foreach(name Template persona1 persona2 persona3 persona4)
  set(target ${CMAKE_RUNTIME_OUTPUT_DIRECTORY}/${name}.rpt)
  add_custom_command(OUTPUT ${target}
    COMMAND ${CMAKE_COMMAND} -E copy ${QV_TEMPLATE_DIR}/${name}.rpt ${target}
    DEPENDS qv_templates
    VERBATIM)
  list(APPEND qv_program_templates ${target})
endforeach()

add_custom_target(qv_extension_setup ALL
  DEPENDS ${qv_registry_file} ${qv_help_file} ${qv_program_templates})
add_dependencies(qv_extension_setup qv_templates)

install(FILES ${qv_help_file} DESTINATION lib)
install(FILES ${qv_program_templates} DESTINATION bin)
install(CODE "execute_process(COMMAND \"${CMAKE_COMMAND}\"
  \"-DBIN=\${CMAKE_INSTALL_PREFIX}/bin\" \"-DLIB=\${CMAKE_INSTALL_PREFIX}/lib\"
  \"-DOUT=\${CMAKE_INSTALL_PREFIX}/etc/qv/registry.reg\"
  -P \"${CMAKE_SOURCE_DIR}/cmake/write_registry.cmake\")")

# The designer and viewer programs the registry and the extension name, wherever the report
# engine builds them.
foreach(dir designer viewer)
  set(program_dir ${CMAKE_SOURCE_DIR}/platform/reportengine/${dir})
  if(NOT EXISTS ${program_dir}/CMakeLists.txt)
    continue()
  endif()
  get_property(program_targets DIRECTORY ${program_dir} PROPERTY BUILDSYSTEM_TARGETS)
  foreach(target ${program_targets})
    get_target_property(name ${target} OUTPUT_NAME)
    if(name MATCHES "^QV[WV]32\\.EXE$")
      install(TARGETS ${target} RUNTIME DESTINATION bin)
    endif()
  endforeach()
endforeach()
