# Shared build helpers: unit tests beside the code, and the export-list check of shared libraries.
include(GoogleTest)

# qv_add_test(NAME SOURCES a.cpp b.cpp LIBS x y)
# A GoogleTest program whose cases ctest runs one by one.  Every case gets its own QV_HOME from
# the fixture in tests/support, so tests never touch the user's configuration.
function(qv_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} qv_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    PROPERTIES ENVIRONMENT "QV_BUILD_DIR=${CMAKE_BINARY_DIR};QV_SOURCE_DIR=${CMAKE_SOURCE_DIR}")
endfunction()

# qv_check_exports(TARGET target LIST file)
# A test that the shared library exports exactly the names in LIST (one per line, '#' comments).
function(qv_check_exports)
  cmake_parse_arguments(E "" "TARGET;LIST" "" ${ARGN})
  add_test(NAME ${E_TARGET}_exports
    COMMAND ${CMAKE_SOURCE_DIR}/cmake/check_exports.sh $<TARGET_FILE:${E_TARGET}> ${E_LIST})
endfunction()

# qv_glob_sources(OUT dir...) / qv_glob_tests(OUT dir...)
# The library sources (every .cpp that is not a *_test.cpp) and the unit tests of some folders.
function(qv_glob_sources out)
  set(result)
  foreach(dir ${ARGN})
    file(GLOB found CONFIGURE_DEPENDS ${dir}/*.cpp)
    list(FILTER found EXCLUDE REGEX "_test\\.cpp$")
    list(APPEND result ${found})
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

function(qv_glob_tests out)
  set(result)
  foreach(dir ${ARGN})
    file(GLOB found CONFIGURE_DEPENDS ${dir}/*_test.cpp)
    list(APPEND result ${found})
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()

# qv_add_unit_tests(PREFIX p TESTS files... LIBS libs...)
# One test program per *_test.cpp, named p_<file name without _test>.
function(qv_add_unit_tests)
  cmake_parse_arguments(U "" "PREFIX" "TESTS;LIBS" ${ARGN})
  foreach(file ${U_TESTS})
    get_filename_component(stem ${file} NAME_WE)
    string(REGEX REPLACE "_test$" "" stem ${stem})
    qv_add_test(${U_PREFIX}_${stem} SOURCES ${file} LIBS ${U_LIBS})
  endforeach()
endfunction()

# qv_include_root(OUT name folder...)
# A directory of the build tree holding links to the given folders of src/ and nothing else.  A
# target given it as include directory names those folders ("mapi/table_cursor.h") and no other
# folder of src/: an include of any other does not compile.  OUT receives the directory.
function(qv_include_root out name)
  set(root ${CMAKE_BINARY_DIR}/include/${name})
  foreach(folder ${ARGN})
    get_filename_component(parent ${root}/${folder} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/src/${folder} ${root}/${folder} SYMBOLIC)
  endforeach()
  set(${out} ${root} PARENT_SCOPE)
endfunction()
