# GoogleTest for the test programs: Debian's installed libraries (libgtest-dev) in a native
# build; in a cross build (Windows), compiled with the target's compiler from Debian's sources
# (googletest: /usr/src/googletest), since the installed libraries are Linux ones. Either way
# the targets are GTest::gtest and GTest::gtest_main (the sources define those names too).
if(NOT CMAKE_CROSSCOMPILING)
  find_package(GTest REQUIRED)
  return()
endif()

set(TOLVANE_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH
    "GoogleTest's sources, built with the target's compiler in a cross build")
if(NOT EXISTS ${TOLVANE_GTEST_SOURCE_DIR}/CMakeLists.txt)
  message(FATAL_ERROR "No GoogleTest sources in ${TOLVANE_GTEST_SOURCE_DIR}: install the Debian "
                      "package googletest (scripts/install-deps.sh --windows)")
endif()
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
add_subdirectory(${TOLVANE_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL
                 SYSTEM)
