# kevra_add_library(<name> [DEPS <lib>...])
#
# One static library per folder under src/: every .cpp beside the CMakeLists
# belongs to it.  When the folder has tests/*.cpp they become the GoogleTest
# binary <name>-test; its fixture folder tests/data reaches the tests as the
# compile definition KEVRA_TEST_DATA.
#
# Tests are registered under their GoogleTest names alone (NO_PRETTY_VALUES):
# every parameterised suite names its instances, and CMake would otherwise
# append "# GetParam() = <value>" to the name of each named instance.
function(kevra_add_library name)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(srcs)
    add_library(${name} STATIC ${srcs})
    target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  else()
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(${name} INTERFACE ${ARG_DEPS})
  endif()

  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp)
  if(tests)
    add_executable(${name}-test ${tests})
    target_link_libraries(${name}-test PRIVATE ${name} kevra_testsupport GTest::gtest GTest::gtest_main)
    target_compile_definitions(${name}-test PRIVATE
      KEVRA_TEST_DATA="${CMAKE_CURRENT_SOURCE_DIR}/tests/data")
    gtest_discover_tests(${name}-test DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES)
  endif()
endfunction()
