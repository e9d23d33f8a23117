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

# Registers a GoogleTest executable with CTest. Under Wine every process start
# costs seconds, so there the whole executable is one test.
function(zizire_add_gtest target)
  if(CMAKE_CROSSCOMPILING)
    add_test(NAME ${target} COMMAND ${target})
    set_tests_properties(${target} PROPERTIES TIMEOUT 900)
  else()
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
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
