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

# pemrox_module(NAME SOURCES ... LINK ...)
# A part of the program opened on first use (platform/Modules.h): the shared
# library libpemrox-NAME.so in <libdir>/pemrox, beside the programs' folder as
# built and as installed. It holds what only it needs; every symbol the
# program has too binds to the program's copy, so the program's state is the
# module's (the host exports them: pemrox_module_host).
include(GNUInstallDirs)
function(pemrox_module name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LINK" ${ARGN})
  add_library(pemrox_module_${name} SHARED ${ARG_SOURCES})
  target_link_libraries(pemrox_module_${name} PRIVATE ${ARG_LINK})
  target_include_directories(pemrox_module_${name} PRIVATE ${PROJECT_SOURCE_DIR}/src)
  set_target_properties(pemrox_module_${name} PROPERTIES
    OUTPUT_NAME pemrox-${name}
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/${CMAKE_INSTALL_LIBDIR}/pemrox)
  target_link_options(pemrox_module_${name} PRIVATE -Wl,--as-needed)
  install(TARGETS pemrox_module_${name} LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}/pemrox)
endfunction()

# The modules of src/modules.
set(PEMROX_MODULES recording capture pdf audio heif crypto archive)

# pemrox_module_symbols(): after the last pemrox_module, the dynamic list of
# what the modules define or use (cmake/ModuleSymbols.cmake), the symbols a
# program that opens them exports.
set(PEMROX_MODULE_SYMBOLS ${CMAKE_BINARY_DIR}/module-symbols.list)
function(pemrox_module_symbols)
  set(files "")
  set(targets "")
  foreach(module ${PEMROX_MODULES})
    list(APPEND files $<TARGET_FILE:pemrox_module_${module}>)
    list(APPEND targets pemrox_module_${module})
  endforeach()
  # The list is rewritten only when it changes: a stamp tells when it was checked.
  add_custom_command(OUTPUT ${PEMROX_MODULE_SYMBOLS}.stamp
    COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DOUTPUT=${PEMROX_MODULE_SYMBOLS} "-DMODULES=${files}"
            -P ${PROJECT_SOURCE_DIR}/cmake/ModuleSymbols.cmake
    COMMAND ${CMAKE_COMMAND} -E touch ${PEMROX_MODULE_SYMBOLS}.stamp
    DEPENDS ${targets} ${PROJECT_SOURCE_DIR}/cmake/ModuleSymbols.cmake
    BYPRODUCTS ${PEMROX_MODULE_SYMBOLS}
    VERBATIM)
  add_custom_target(pemrox_module_symbols DEPENDS ${PEMROX_MODULE_SYMBOLS}.stamp)
endfunction()

# pemrox_module_host(TARGET [MODULE ...])
# A program that opens modules (all of them unless named): it exports the
# symbols the modules define or use, so theirs bind to its copy, needs only
# the shared libraries it calls itself, and builds the modules with it.
function(pemrox_module_host target)
  target_link_options(${target} PRIVATE -Wl,--as-needed -Wl,--dynamic-list=${PEMROX_MODULE_SYMBOLS})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${PEMROX_MODULE_SYMBOLS})
  add_dependencies(${target} pemrox_module_symbols)
  set(modules ${ARGN})
  if(NOT modules)
    set(modules ${PEMROX_MODULES})
  endif()
  foreach(module ${modules})
    add_dependencies(${target} pemrox_module_${module})
  endforeach()
endfunction()
