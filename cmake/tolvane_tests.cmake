# How tests are built and registered with CTest, in one place.
#
# Every test carries labels so that a part of the suite can be run alone:
#   unit         model and engine code: no process, no socket, no window, no pseudo-terminal
#   integration  processes, pseudo-terminals, sockets and windows
#   gui          real windows on the offscreen platform (always also integration)
#   slow         takes tens of seconds or more; the edit-compile-test loop leaves it out
# `scripts/test.sh --quick` builds the target tolvane_unit_tests (the programs of the unit
# tests only) and runs `ctest -L unit`. The sanitizer build builds tolvane_non_gui_tests (the
# programs of every test not labelled gui, and the programs they start) and runs `ctest -LE gui`.

include(GoogleTest)
# Qt Test defines the test's source and build folders (for QFINDTESTDATA, which no test uses) as
# absolute paths in every file of a Qt Test program: they differ between clones, so every such
# file missed the compiler cache. Only the library's own macro stays.
if(TARGET Qt6::Test)
  set_property(TARGET Qt6::Test PROPERTY INTERFACE_COMPILE_DEFINITIONS QT_TESTLIB_LIB)
endif()
add_custom_target(tolvane_unit_tests)
# The programs the tests start by path (the CLI, the simulators) without a target dependency.
add_custom_target(tolvane_non_gui_tests)
if(NOT TOLVANE_CORE_ONLY)
  add_dependencies(tolvane_non_gui_tests tolvane-cli tolvane-sim tolvane-bootsim)
endif()

# Tests that bind the fixed ports 1501 or 10006 run each in a network namespace of their own
# (loopback up, nothing else) where this machine allows one (root or CAP_SYS_ADMIN): then they
# run in parallel, and nothing else on the machine (another run, a simulator left over) can take
# their ports. Elsewhere they share the resource lock "udp_ports" and run one at a time.
if(NOT CMAKE_CROSSCOMPILING)
  execute_process(COMMAND unshare -n true RESULT_VARIABLE tolvane_netns_result OUTPUT_QUIET
                  ERROR_QUIET)
endif()
if(tolvane_netns_result EQUAL 0)
  set(TOLVANE_NETNS_AVAILABLE TRUE)
  set(TOLVANE_PORT_TEST_PROPERTIES LABELS integration)
else()
  set(TOLVANE_NETNS_AVAILABLE FALSE)
  set(TOLVANE_PORT_TEST_PROPERTIES LABELS integration RESOURCE_LOCK udp_ports)
endif()

# Runs every test of TARGET through tests/platform/run_in_netns.sh when namespaces can be made.
# tolvane_add_test(... BINDS_PORTS) calls it; hand-written registrations use it together with
# ${TOLVANE_PORT_TEST_PROPERTIES}.
function(tolvane_binds_ports target)
  if(TOLVANE_NETNS_AVAILABLE)
    set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR
                          ${CMAKE_SOURCE_DIR}/tests/platform/run_in_netns.sh)
  endif()
endfunction()

# tolvane_test_executable(<target> SOURCES <file>... [LIBRARIES <library>...]
#                         [QT_TEST | QT_MAIN] [SIM <program target>] [CLI])
#
# A test program with the project's warnings and tests/ as an include root (for support/).
#   (default)  GoogleTest with its own main
#   QT_MAIN    GoogleTest with a Qt application object (sockets, processes, timers)
#   QT_TEST    Qt Test, with moc
#   SIM        defines TOLVANE_SIM_PATH as that program's path and builds it first
#   CLI        defines TOLVANE_CLI_PATH as tolvane-cli's path and builds it first
#              (both paths relative to the test program's folder: support/built_file.h)
function(tolvane_test_executable target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "QT_TEST;QT_MAIN;CLI" "SIM" "SOURCES;LIBRARIES")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "tolvane_test_executable(${target}): unknown ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(arg_QT_MAIN)
    add_executable(${target} ${arg_SOURCES} $<TARGET_OBJECTS:tolvane_qt_gtest_main>)
    target_link_libraries(${target} PRIVATE ${arg_LIBRARIES} Qt6::Core GTest::gtest)
  elseif(arg_QT_TEST)
    add_executable(${target} ${arg_SOURCES})
    target_link_libraries(${target} PRIVATE ${arg_LIBRARIES} Qt6::Test)
    set_target_properties(${target} PROPERTIES AUTOMOC ON)
  else()
    add_executable(${target} ${arg_SOURCES})
    target_link_libraries(${target} PRIVATE ${arg_LIBRARIES} GTest::gtest GTest::gtest_main)
  endif()
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  # Relative to the test program's folder (support/built_file.h finds them from there): an
  # absolute path would differ between build folders and clones, and miss the compiler cache.
  if(arg_SIM)
    target_compile_definitions(${target} PRIVATE TOLVANE_SIM_PATH="$<PATH:RELATIVE_PATH,$<TARGET_FILE:${arg_SIM}>,$<TARGET_FILE_DIR:${target}>>")
    add_dependencies(${target} ${arg_SIM})
  endif()
  if(arg_CLI)
    target_compile_definitions(${target} PRIVATE TOLVANE_CLI_PATH="$<PATH:RELATIVE_PATH,$<TARGET_FILE:tolvane-cli>,$<TARGET_FILE_DIR:${target}>>")
    add_dependencies(${target} tolvane-cli)
  endif()
  tolvane_warnings(${target})
  # Precompiled headers, one per folder and kind of program: the test programs of a folder that
  # link the same libraries (so build with the same flags and Qt macros) share one, built by the
  # first of them. Building one costs about as much as four files save (measured with GCC 12),
  # so it is made once four of our files share it.
  if(arg_QT_TEST)
    set(headers QT_TEST)
  elseif(arg_QT_MAIN)
    set(headers QT_CORE GTEST)
  else()
    set(headers GTEST)
  endif()
  string(MD5 key "${headers};${arg_LIBRARIES}")
  list(FILTER arg_SOURCES INCLUDE REGEX "^[^/$]+\\.cpp$")
  list(LENGTH arg_SOURCES files)
  get_property(members DIRECTORY PROPERTY tolvane_pch_members_${key})
  get_property(shared_files DIRECTORY PROPERTY tolvane_pch_files_${key})
  list(APPEND members ${target})
  math(EXPR shared_files "${shared_files} + ${files}")
  set_property(DIRECTORY PROPERTY tolvane_pch_members_${key} ${members})
  set_property(DIRECTORY PROPERTY tolvane_pch_files_${key} ${shared_files})
  list(GET members 0 donor)
  if(TOLVANE_PCH AND shared_files GREATER_EQUAL 4)
    get_property(donor_has_pch TARGET ${donor} PROPERTY PRECOMPILE_HEADERS SET)
    if(NOT donor_has_pch)
      tolvane_precompile_headers(${donor} ${headers})
    endif()
    foreach(member IN LISTS members)
      get_property(reuses TARGET ${member} PROPERTY PRECOMPILE_HEADERS_REUSE_FROM SET)
      if(NOT member STREQUAL donor AND NOT reuses)
        target_precompile_headers(${member} REUSE_FROM ${donor})
      endif()
    endforeach()
  endif()
endfunction()

# tolvane_gtest_suites_filter(<variable> <source file>...)
#
# Sets <variable> to a GoogleTest filter for every suite the files define with TEST, TEST_F or
# TEST_P, plain and instantiated ("Suite.*:*/Suite.*"). Configuring again follows the files.
function(tolvane_gtest_suites_filter variable)
  set(patterns)
  foreach(file IN LISTS ARGN)
    get_filename_component(file ${file} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
    file(READ ${file} text)
    string(REGEX MATCHALL "(^|[^A-Za-z0-9_])TEST(_F|_P)?\\([ \t\r\n]*[A-Za-z_][A-Za-z0-9_]*" found
           "${text}")
    foreach(match IN LISTS found)
      string(REGEX REPLACE ".*\\([ \t\r\n]*" "" suite "${match}")
      list(APPEND patterns "${suite}.*" "*/${suite}.*")
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES patterns)
  if(NOT patterns)
    message(FATAL_ERROR "tolvane_gtest_suites_filter: no test suite in ${ARGN}")
  endif()
  list(JOIN patterns ":" filter)
  set(${variable} "${filter}" PARENT_SCOPE)
endfunction()

# tolvane_add_test(<unit|integration|gui> [SLOW] [BINDS_PORTS]
#                  TARGET <executable> (NAME <test name> | PREFIX <prefix> [FILTER <gtest filter>]
#                                       [SLOW_CASES <gtest filter>] [NO_PRETTY_VALUES]
#                                       [DISCOVERY_TIMEOUT <s>] [CASES_IN <source file>...])
#                  | NAME <test name> [TARGET <executable the command runs>] COMMAND <command>...
#                  [TIMEOUT <s>] [ENVIRONMENT <VAR=value>...] [PROPERTIES <name> <value>...])
#
# NAME registers the program (or COMMAND) as one test; PREFIX registers each GoogleTest case of
# the program as a test of its own, named <prefix><Suite>.<Case>. gui tests get
# QT_QPA_PLATFORM=offscreen unless ENVIRONMENT is given. BINDS_PORTS: see tolvane_binds_ports.
# SLOW_CASES labels the cases it matches slow (and not FILTER: give one or the other).
# CASES_IN: only the cases of the suites these source files define (a folder's test files share
# one program; each file keeps its own prefix). A FILTER naming cases (not starting with '-')
# is taken as it is; one starting with '-' takes those cases out of them.
function(tolvane_add_test kind)
  cmake_parse_arguments(PARSE_ARGV 1 arg "SLOW;BINDS_PORTS;NO_PRETTY_VALUES"
                        "TARGET;NAME;PREFIX;FILTER;SLOW_CASES;TIMEOUT;DISCOVERY_TIMEOUT"
                        "COMMAND;ENVIRONMENT;PROPERTIES;CASES_IN")
  if(arg_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "tolvane_add_test: unknown ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(arg_CASES_IN AND NOT arg_SLOW_CASES AND NOT "${arg_FILTER}" MATCHES "^[^-]")
    tolvane_gtest_suites_filter(cases ${arg_CASES_IN})
    set(arg_FILTER "${cases}${arg_FILTER}")
  endif()
  if(arg_SLOW_CASES)
    if(arg_FILTER OR NOT arg_PREFIX)
      message(FATAL_ERROR "tolvane_add_test: SLOW_CASES needs PREFIX and no FILTER")
    endif()
    set(rest ${ARGN})
    list(FIND rest SLOW_CASES at)
    math(EXPR value_at "${at} + 1")
    list(REMOVE_AT rest ${at} ${value_at})
    tolvane_add_test(${kind} ${rest} FILTER "-${arg_SLOW_CASES}")
    tolvane_add_test(${kind} SLOW ${rest} FILTER "${arg_SLOW_CASES}")
    return()
  endif()
  if(kind STREQUAL "unit" OR kind STREQUAL "integration")
    set(labels ${kind})
  elseif(kind STREQUAL "gui")
    set(labels gui integration)
    if(NOT arg_ENVIRONMENT)
      set(arg_ENVIRONMENT QT_QPA_PLATFORM=offscreen)
    endif()
  else()
    message(FATAL_ERROR "tolvane_add_test: the kind is unit, integration or gui, not '${kind}'")
  endif()
  if(arg_SLOW)
    list(APPEND labels slow)
  endif()
  if(kind STREQUAL "unit" AND arg_TARGET)
    add_dependencies(tolvane_unit_tests ${arg_TARGET})
  endif()
  if(NOT kind STREQUAL "gui" AND arg_TARGET)
    add_dependencies(tolvane_non_gui_tests ${arg_TARGET})
  endif()
  if(arg_BINDS_PORTS)
    if(NOT arg_TARGET)
      message(FATAL_ERROR "tolvane_add_test: BINDS_PORTS needs TARGET")
    endif()
    tolvane_binds_ports(${arg_TARGET})
  endif()

  # Properties whose values may be lists are written quoted.
  set(quoted "LABELS \"${labels}\"")
  if(arg_ENVIRONMENT)
    string(APPEND quoted " ENVIRONMENT \"${arg_ENVIRONMENT}\"")
  endif()
  if(arg_BINDS_PORTS AND NOT TOLVANE_NETNS_AVAILABLE)
    string(APPEND quoted " RESOURCE_LOCK udp_ports")
  endif()
  if(arg_TIMEOUT)
    string(APPEND quoted " TIMEOUT ${arg_TIMEOUT}")
  endif()
  # Slow tests start first: in a fresh clone CTest has no timings of its own yet, and a minute
  # long test started last would keep the run waiting on one core.
  if(arg_SLOW)
    string(APPEND quoted " COST 1000")
  endif()

  if(arg_PREFIX AND CMAKE_CROSSCOMPILING)
    # Under an emulator (Wine) every start of a program costs time of its own, and listing the
    # cases would start each program once more while building: the program is one test, named
    # by the prefix, running the same cases.
    string(REGEX REPLACE "\\.$" "" name "${arg_PREFIX}")
    set(command ${arg_TARGET})
    if(arg_FILTER)
      list(APPEND command --gtest_filter=${arg_FILTER})
    endif()
    add_test(NAME ${name} COMMAND ${command})
    cmake_language(EVAL CODE "set_tests_properties(${name} PROPERTIES ${quoted})")
    if(arg_PROPERTIES)
      set_tests_properties(${name} PROPERTIES ${arg_PROPERTIES})
    endif()
  elseif(arg_PREFIX)
    # The cases are known only after the build, when CTest reads the list the discovery wrote;
    # the properties are set then, by a file CTest includes after that list.
    set(options)
    if(arg_NO_PRETTY_VALUES)
      list(APPEND options NO_PRETTY_VALUES)
    endif()
    if(arg_FILTER)
      list(APPEND options TEST_FILTER ${arg_FILTER})
    endif()
    if(arg_DISCOVERY_TIMEOUT)
      list(APPEND options DISCOVERY_TIMEOUT ${arg_DISCOVERY_TIMEOUT})
    endif()
    if(arg_PROPERTIES)
      list(APPEND options PROPERTIES ${arg_PROPERTIES})
    endif()
    get_property(count DIRECTORY PROPERTY tolvane_discoveries)
    math(EXPR count "${count} + 0")
    set(list_var "${arg_TARGET}_${count}_TESTS")
    math(EXPR count "${count} + 1")
    set_property(DIRECTORY PROPERTY tolvane_discoveries ${count})
    # NO_PRETTY_VALUES: a case's name is its instance name (".../Empty"), never a dump of the
    # parameter's bytes, which holds pointers and so changed from build to build.
    gtest_discover_tests(${arg_TARGET} TEST_PREFIX ${arg_PREFIX} TEST_LIST ${list_var}
                         NO_PRETTY_VALUES ${options})
    set(properties_file ${CMAKE_CURRENT_BINARY_DIR}/${list_var}_properties.cmake)
    file(WRITE ${properties_file}
         "if(${list_var})\n  set_tests_properties(\${${list_var}} PROPERTIES ${quoted})\nendif()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${properties_file})
  elseif(arg_NAME)
    if(arg_COMMAND)
      add_test(NAME ${arg_NAME} COMMAND ${arg_COMMAND})
    else()
      add_test(NAME ${arg_NAME} COMMAND ${arg_TARGET})
    endif()
    cmake_language(EVAL CODE "set_tests_properties(${arg_NAME} PROPERTIES ${quoted})")
    if(arg_PROPERTIES)
      set_tests_properties(${arg_NAME} PROPERTIES ${arg_PROPERTIES})
    endif()
  else()
    message(FATAL_ERROR "tolvane_add_test: give NAME or TARGET with PREFIX")
  endif()
endfunction()
