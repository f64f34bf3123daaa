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

# Qt wants a private runtime folder (XDG_RUNTIME_DIR, mode 0700) and warns on every start
# of a window test without one; CTest gives the tests this one, which holds nothing else.
set(VARDEL_TEST_RUNTIME_DIR "${PROJECT_BINARY_DIR}/Testing/runtime")
file(MAKE_DIRECTORY "${VARDEL_TEST_RUNTIME_DIR}")
file(CHMOD "${VARDEL_TEST_RUNTIME_DIR}" PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE)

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
  # A case that calls GTEST_SKIP() is a skip in CTest's report, never a silent pass.
  # Parameterised cases are listed by the names their generators give, never with the
  # printed bytes of their parameters.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
                       PROPERTIES TIMEOUT 300 SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]"
                                  ENVIRONMENT "XDG_RUNTIME_DIR=${VARDEL_TEST_RUNTIME_DIR}")
endfunction()

# add_message_file(<target> <file.mc>... [ANSI])
# Compiles message texts with the mingw-w64 message compiler into both forms Windows
# knows: for each x.mc, <build dir>/<target>/x_MSG<lang>.bin (the raw message tables,
# one per language), x.dll (a resource-only PE DLL carrying them) and x.h (the symbolic
# ids). <target> is an interface library: linking it adds that folder to the include
# path; its property MESSAGE_FILE_DIR names the folder. ANSI writes ANSI entries instead
# of Unicode ones. The sources are given CR LF line ends first, as Windows message texts
# have them.
function(add_message_file name)
  cmake_parse_arguments(ARG "ANSI" "" "" ${ARGN})
  find_program(VARDEL_WINDMC x86_64-w64-mingw32-windmc)
  find_program(VARDEL_WINDRES x86_64-w64-mingw32-windres)
  find_program(VARDEL_MINGW_LD x86_64-w64-mingw32-ld)
  if(NOT VARDEL_WINDMC OR NOT VARDEL_WINDRES OR NOT VARDEL_MINGW_LD)
    message(FATAL_ERROR "add_message_file needs the Debian package binutils-mingw-w64-x86-64")
  endif()
  set(out "${CMAKE_CURRENT_BINARY_DIR}/${name}")
  file(MAKE_DIRECTORY "${out}")
  # Sources are UTF-8; ANSI entries are written in code page 1252, as on an English system.
  set(mc_flags -C 65001 -b -h "${out}" -r "${out}")
  if(ARG_ANSI)
    list(APPEND mc_flags -A -O 1252)
  endif()
  set(outputs)
  foreach(mc IN LISTS ARG_UNPARSED_ARGUMENTS)
    get_filename_component(mc "${mc}" ABSOLUTE)
    get_filename_component(stem "${mc}" NAME_WE)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${mc}")
    file(READ "${mc}" text)
    string(REPLACE "\r\n" "\n" text "${text}")
    string(REPLACE "\n" "\r\n" text "${text}")
    # windmc names its outputs after its input: the copy keeps the source's name. It is
    # rewritten only when its bytes change, so that a new configure leaves the compiled
    # files as they are; the bytes are compared as hex, since file(READ) as text drops
    # the CRs.
    set(crlf "${out}/${stem}.mc")
    string(HEX "${text}" new_hex)
    set(old_hex "")
    if(EXISTS "${crlf}")
      file(READ "${crlf}" old_hex HEX)
    endif()
    if(NOT old_hex STREQUAL new_hex)
      file(WRITE "${crlf}" "${text}")
    endif()
    add_custom_command(
      OUTPUT "${out}/${stem}.dll" "${out}/${stem}.h" "${out}/${stem}.rc"
      COMMAND ${VARDEL_WINDMC} ${mc_flags} "${stem}.mc"
      COMMAND ${VARDEL_WINDRES} --preprocessor=cpp -I "${out}" "${stem}.rc" -O coff -o "${stem}.o"
      COMMAND ${VARDEL_MINGW_LD} --dll -e 0 -o "${stem}.dll" "${stem}.o"
      DEPENDS "${crlf}"
      WORKING_DIRECTORY "${out}"
      COMMENT "Compiling message file ${stem}.mc"
      VERBATIM)
    list(APPEND outputs "${out}/${stem}.dll" "${out}/${stem}.h")
  endforeach()
  add_custom_target(${name}_compile ALL DEPENDS ${outputs})
  add_library(${name} INTERFACE)
  target_include_directories(${name} INTERFACE "${out}")
  add_dependencies(${name} ${name}_compile)
  set_target_properties(${name} PROPERTIES MESSAGE_FILE_DIR "${out}")
endfunction()

# add_com_server(<target> SOURCES ... [DEPS ...] [OUTPUT_NAME name])
# An in-process COM server: a module linked with platform_com whose only exported
# symbols are DllCreateInstance, DllRegisterServer, DllUnregisterServer and
# DllCanUnloadNow (platform/com/ServerModule.h). Everything else, the static libraries
# it links included, stays hidden, so two servers in one process keep their own state.
function(add_com_server name)
  cmake_parse_arguments(ARG "" "OUTPUT_NAME" "SOURCES;DEPS" ${ARGN})
  set(output)
  if(ARG_OUTPUT_NAME)
    set(output OUTPUT_NAME ${ARG_OUTPUT_NAME})
  endif()
  add_component_module(${name} SOURCES ${ARG_SOURCES} DEPS platform_com ${ARG_DEPS} ${output})
  set_target_properties(${name} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_link_options(${name} PRIVATE -Wl,--exclude-libs,ALL -Wl,-z,defs)
endfunction()
