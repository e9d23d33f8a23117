# The checks of the sources themselves, on native Linux builds:
#  - tidy (label lint): scripts/tidy.py, clang-tidy with .clang-tidy over
#    every translation unit of compile_commands.json that is the project's
#    own, ZIZIRE_TIDY_JOBS at once; any finding fails it. About 9 s of
#    processor time a unit, some 160 units: 3 minutes with 8 jobs.
#  - format (label lint): scripts/format.sh --check, every tracked C and C++
#    source laid out as .clang-format says.
# scripts/tidy.py says which units it leaves out (generated code, the units
# of Debian's stb headers).
if(CMAKE_CROSSCOMPILING OR WIN32 OR ZIZIRE_SANITIZE OR ZIZIRE_FUZZ)
  return()
endif()

find_program(ZIZIRE_CLANG_TIDY NAMES clang-tidy-14 clang-tidy)
find_package(Python3 COMPONENTS Interpreter QUIET)
cmake_host_system_information(RESULT zizire_cores QUERY NUMBER_OF_LOGICAL_CORES)
set(ZIZIRE_TIDY_JOBS ${zizire_cores} CACHE STRING "clang-tidy processes the tidy test runs at once")

if(ZIZIRE_CLANG_TIDY AND Python3_Interpreter_FOUND)
  add_test(NAME tidy COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/scripts/tidy.py
    -j ${ZIZIRE_TIDY_JOBS} --clang-tidy ${ZIZIRE_CLANG_TIDY} ${PROJECT_BINARY_DIR})
  zizire_test_properties(tidy COST 240 LABELS lint)
  set_tests_properties(tidy PROPERTIES PROCESSORS ${ZIZIRE_TIDY_JOBS})
else()
  message(STATUS "clang-tidy not found (Debian package clang-tidy): no tidy test")
endif()

# The layout check compares with what clang-format makes of each file: lay
# a change out with scripts/format.sh before committing it.
option(ZIZIRE_CHECK_FORMAT "Test that every tracked C and C++ source is laid out as .clang-format says" ON)
find_program(ZIZIRE_CLANG_FORMAT NAMES clang-format-14 clang-format)
if(ZIZIRE_CHECK_FORMAT AND ZIZIRE_CLANG_FORMAT AND EXISTS ${PROJECT_SOURCE_DIR}/.git)
  add_test(NAME format COMMAND ${PROJECT_SOURCE_DIR}/scripts/format.sh --check)
  zizire_test_properties(format LABELS lint)
  set_tests_properties(format PROPERTIES ENVIRONMENT CLANG_FORMAT=${ZIZIRE_CLANG_FORMAT})
endif()
