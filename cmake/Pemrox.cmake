# pemrox_library(NAME SOURCES ... LINK ... PRIVATE_LINK ...)
# One library per folder under src/; src/ is on the include path, so headers
# are included as "folder/Header.h".
function(pemrox_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINK;PRIVATE_LINK" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  target_link_libraries(${name} PUBLIC ${ARG_LINK} PRIVATE ${ARG_PRIVATE_LINK})
endfunction()

# pemrox_test(NAME [GUI] SOURCES ... LINK ... ENV ...)
# A GoogleTest executable registered with CTest, one CTest test per case.
# GUI tests get a QApplication (offscreen unless the test's ENV says otherwise).
function(pemrox_test name)
  cmake_parse_arguments(ARG "GUI" "" "SOURCES;LINK;ENV" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  if(ARG_GUI)
    set(support pemrox_testsupport_gui)
  else()
    set(support pemrox_testsupport)
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LINK} GTest::gtest GTest::gmock ${support})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  # The test main sets HOME, XDG folders, QT_QPA_PLATFORM and PEMROX_SOURCE_DIR.
  if(ARG_ENV)
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES ENVIRONMENT "${ARG_ENV}")
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
  endif()
endfunction()
