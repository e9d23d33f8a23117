# GoogleTest: Debian's libgtest-dev on Linux; built from Debian's sources under
# /usr/src/googletest for the Windows target.
if(CMAKE_CROSSCOMPILING)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
  if(NOT EXISTS /usr/src/googletest/CMakeLists.txt)
    message(FATAL_ERROR "GoogleTest's sources not found in /usr/src/googletest (Debian package googletest: "
      "scripts/install-deps.sh test); -DZIZIRE_BUILD_TESTS=OFF builds without the suites")
  endif()
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  if(NOT TARGET GTest::gtest_main)
    add_library(GTest::gtest ALIAS gtest)
    add_library(GTest::gtest_main ALIAS gtest_main)
    add_library(GTest::gmock ALIAS gmock)
  endif()
else()
  find_package(GTest QUIET)
  if(NOT GTest_FOUND)
    message(FATAL_ERROR "GoogleTest not found (Debian package libgtest-dev: scripts/install-deps.sh test); "
      "-DZIZIRE_BUILD_TESTS=OFF builds without the suites")
  endif()
  include(GoogleTest)
endif()

# Time-outs are about ten times what a test costs, so that a test that hangs
# fails soon instead of holding the run. A test states its cost in whole
# seconds, rounded up: on Linux (COST; for a GoogleTest executable its
# slowest case) and, where it runs under Wine, there (WINE_COST; the whole
# executable, which is one test there); the sanitizer build is taken to cost
# ZIZIRE_SANITIZE_COST_FACTOR times the Linux cost. No time-out is below
# ZIZIRE_MIN_TIMEOUT seconds, so that a test of a few milliseconds survives a
# loaded machine of two cores. The costs come from `ctest --output-junit`
# (the time of every test case) on a quiet and on a loaded machine.
set(ZIZIRE_SANITIZE_COST_FACTOR 3)
set(ZIZIRE_MIN_TIMEOUT 10)
function(zizire_test_timeout out)
  cmake_parse_arguments(ARG "" "COST;WINE_COST" "" ${ARGN})
  set(cost 1)
  if(ARG_COST)
    set(cost ${ARG_COST})
  endif()
  if(CMAKE_CROSSCOMPILING AND ARG_WINE_COST)
    set(cost ${ARG_WINE_COST})
  elseif(ZIZIRE_SANITIZE)
    math(EXPR cost "${cost} * ${ZIZIRE_SANITIZE_COST_FACTOR}")
  endif()
  math(EXPR timeout "${cost} * 10")
  if(timeout LESS ZIZIRE_MIN_TIMEOUT)
    set(timeout ${ZIZIRE_MIN_TIMEOUT})
  endif()
  set(${out} ${timeout} PARENT_SCOPE)
endfunction()

# zizire_test_properties(<test> [COST <s>] [WINE_COST <s>] [LABELS <label>...]):
# the time-out of a test added with add_test from its cost, and its labels
# where its folder's label does not say its kind.
function(zizire_test_properties test)
  cmake_parse_arguments(ARG "" "COST;WINE_COST" "LABELS" ${ARGN})
  zizire_test_timeout(timeout COST "${ARG_COST}" WINE_COST "${ARG_WINE_COST}")
  set_tests_properties(${test} PROPERTIES TIMEOUT ${timeout})
  if(ARG_LABELS)
    set_property(TEST ${test} APPEND PROPERTY LABELS ${ARG_LABELS})
  endif()
endfunction()

# zizire_add_gtest(<target> [COST <s>] [WINE_COST <s>] [LABELS <label>...]):
# registers a GoogleTest executable with CTest, a test for each case on
# Linux. Under Wine every process start costs seconds, so there the whole
# executable is one test.
function(zizire_add_gtest target)
  cmake_parse_arguments(ARG "" "COST;WINE_COST" "LABELS" ${ARGN})
  zizire_test_timeout(timeout COST "${ARG_COST}" WINE_COST "${ARG_WINE_COST}")
  set(properties TIMEOUT ${timeout})
  if(ARG_LABELS)
    list(APPEND properties LABELS "${ARG_LABELS}")
  endif()
  if(CMAKE_CROSSCOMPILING)
    add_test(NAME ${target} COMMAND ${target})
    set_tests_properties(${target} PROPERTIES ${properties})
  else()
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
  endif()
endfunction()

# Puts a copy of zizire.dll beside a Windows test executable that lives
# outside the shared output folder.
function(zizire_copy_runtime target)
  if(WIN32)
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:zizire> $<TARGET_FILE_DIR:${target}>)
  endif()
endfunction()
