# Helpers that keep each folder's CMakeLists.txt to a few lines.

set(VARDEL_WARNINGS -Wall -Wextra -Wpedantic -Wno-unused-parameter)
if(VARDEL_WERROR)
  list(APPEND VARDEL_WARNINGS -Werror)
endif()

# add_component_library(<target> SOURCES ... [DEPS ...] [PRIVATE_DEPS ...])
# A static library whose headers are included by repo-relative path.
function(add_component_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}")
  target_compile_options(${name} PRIVATE ${VARDEL_WARNINGS})
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# add_component_module(<target> SOURCES ... [DEPS ...])
# A shared library loaded with dlopen (in-process servers, the messaging library).
function(add_component_module name)
  cmake_parse_arguments(ARG "" "OUTPUT_NAME" "SOURCES;DEPS" ${ARGN})
  add_library(${name} SHARED ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC "${PROJECT_SOURCE_DIR}")
  target_compile_options(${name} PRIVATE ${VARDEL_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  set_target_properties(${name} PROPERTIES PREFIX "" LIBRARY_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/lib")
  if(ARG_OUTPUT_NAME)
    set_target_properties(${name} PROPERTIES OUTPUT_NAME ${ARG_OUTPUT_NAME})
  endif()
endfunction()

# add_component_program(<target> SOURCES ... [DEPS ...])
# Programs land in <build>/bin so that installation and tests find them in one place.
function(add_component_program name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${VARDEL_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/bin")
endfunction()

# add_component_tests(<target> SOURCES ... [DEPS ...])
# One GoogleTest binary per library; cases are discovered for CTest.
function(add_component_tests name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE ${VARDEL_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} vardel_test_support GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    VARDEL_TESTDATA_DIR="${VARDEL_TESTDATA_DIR}"
    VARDEL_BINARY_DIR="${PROJECT_BINARY_DIR}"
    VARDEL_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
endfunction()
