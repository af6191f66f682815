# Helpers that keep every folder's build file to a few lines.
#
# vlq_library(<name> [LIBS <targets>...])
#   A static library of every .cpp in the current folder. Headers are found
#   from the folder itself, so users include "Name.h" after linking <name>.
#
# vlq_tests(<name> [LIBS <targets>...])
#   One GoogleTest executable <name>_tests from tests/*.cpp of the current
#   folder, registered with CTest test by test.

function(vlq_library name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  if(sources)
    add_library(${name} STATIC ${sources})
    target_include_directories(${name} PUBLIC "${CMAKE_CURRENT_SOURCE_DIR}")
    target_link_libraries(${name} PUBLIC ${ARG_LIBS})
  else()
    # A folder whose code is still to come: a target others can already name.
    add_library(${name} INTERFACE)
    target_include_directories(${name} INTERFACE "${CMAKE_CURRENT_SOURCE_DIR}")
    target_link_libraries(${name} INTERFACE ${ARG_LIBS})
  endif()
endfunction()

function(vlq_tests name)
  if(NOT VLQ_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tests/*.cpp")
  if(NOT sources)
    return()
  endif()
  add_executable(${name}_tests ${sources})
  # The foundation's test helpers (LogCapture.h, ScratchDir.h) serve every folder.
  target_include_directories(${name}_tests PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/tests"
                             "${PROJECT_SOURCE_DIR}/cpp/src/common/vlq/tests")
  target_link_libraries(${name}_tests PRIVATE ${name} ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  gtest_discover_tests(${name}_tests
    WORKING_DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}/tests"
    DISCOVERY_MODE PRE_TEST
    NO_PRETTY_VALUES
    PROPERTIES ENVIRONMENT "VLQ_SOURCE_DIR=${PROJECT_SOURCE_DIR};VLQ_BINARY_DIR=${PROJECT_BINARY_DIR}")
endfunction()
