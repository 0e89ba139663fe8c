# What `cmake --install` puts where: programs in bin/, the project's libraries in lib/ (programs
# find them through the run path $ORIGIN/../lib, and LoadLibraryA looks in the program's ../lib),
# the report templates in share/qv/templates, man pages made from the programs' --help at build
# time, and bash completion.  An installed tree works from any directory.
set(qv_programs)
foreach(target qvreport qvstore qvclient qv_viewer_program qv_designer_program)
  if(TARGET ${target})
    list(APPEND qv_programs ${target})
  endif()
endforeach()
set(qv_libraries)
foreach(target qvwin mapi32 qvmapi qvext32 qvpe32)
  if(TARGET ${target})
    list(APPEND qv_libraries ${target})
  endif()
endforeach()
install(TARGETS ${qv_programs} RUNTIME DESTINATION bin)
install(TARGETS ${qv_libraries} LIBRARY DESTINATION lib)
install(DIRECTORY ${QV_TEMPLATE_DIR}/ DESTINATION share/qv/templates)

# One man page per program, from its help and its commands' help.
set(qv_man_pages)
foreach(program qvreport qvstore)
  if(NOT TARGET ${program})
    continue()
  endif()
  set(page ${CMAKE_BINARY_DIR}/share/man/man1/${program}.1)
  add_custom_command(OUTPUT ${page}
    COMMAND ${CMAKE_COMMAND} -DPROGRAM=$<TARGET_FILE:${program}> -DNAME=${program}
            -DVERSION=${PROJECT_VERSION} -DOUT=${page} -P ${CMAKE_SOURCE_DIR}/cmake/man_page.cmake
    DEPENDS ${program} ${CMAKE_SOURCE_DIR}/cmake/man_page.cmake
    COMMENT "Writing the man page of ${program}"
    VERBATIM)
  list(APPEND qv_man_pages ${page})
  install(FILES ${page} DESTINATION share/man/man1)
  install(FILES ${CMAKE_SOURCE_DIR}/cmake/qv.bash-completion
          DESTINATION share/bash-completion/completions RENAME ${program})
endforeach()
add_custom_target(qv_man_pages ALL DEPENDS ${qv_man_pages})
