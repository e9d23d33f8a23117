# The checks of the sources themselves, on native Linux builds:
#  - tidy (label lint): clang-tidy with .clang-tidy over every translation
#    unit of compile_commands.json that is the project's own, in parallel;
#    any finding fails it. About 8 s of processor time a unit, some 160
#    units: 3 minutes with 8 jobs.
#  - format (label lint): scripts/format.sh --check, every tracked C and C++
#    source laid out as .clang-format says.
# Left out of tidy: the units that only compile Debian's stb headers (their
# names hold "stb_") and anything under the build folder (generated code).
if(CMAKE_CROSSCOMPILING OR WIN32 OR ZIZIRE_SANITIZE OR ZIZIRE_FUZZ)
  return()
endif()

find_program(ZIZIRE_RUN_CLANG_TIDY NAMES run-clang-tidy-14 run-clang-tidy)
find_program(ZIZIRE_CLANG_TIDY NAMES clang-tidy-14 clang-tidy)
cmake_host_system_information(RESULT zizire_cores QUERY NUMBER_OF_LOGICAL_CORES)
set(ZIZIRE_TIDY_JOBS ${zizire_cores} CACHE STRING "clang-tidy processes the tidy test runs at once")

if(ZIZIRE_RUN_CLANG_TIDY AND ZIZIRE_CLANG_TIDY)
  # run-clang-tidy takes a regular expression of the files to check.
  string(REGEX REPLACE "([][+.*?()^$|\\\\])" "\\\\\\1" source_re "${PROJECT_SOURCE_DIR}")
  string(REGEX REPLACE "([][+.*?()^$|\\\\])" "\\\\\\1" binary_re "${PROJECT_BINARY_DIR}")
  add_test(NAME tidy COMMAND ${ZIZIRE_RUN_CLANG_TIDY} -quiet -p ${PROJECT_BINARY_DIR}
    -clang-tidy-binary ${ZIZIRE_CLANG_TIDY} -j ${ZIZIRE_TIDY_JOBS}
    "^(?!${binary_re}/)${source_re}/(?!.*stb_)")
  set_tests_properties(tidy PROPERTIES LABELS lint TIMEOUT 3600 PROCESSORS ${ZIZIRE_TIDY_JOBS})
else()
  message(STATUS "run-clang-tidy not found (Debian package clang-tidy): no tidy test")
endif()

# The layout check compares with what clang-format makes of each file, so it
# passes only once the tree has been laid out by scripts/format.sh.
option(ZIZIRE_CHECK_FORMAT "Test that every tracked C and C++ source is laid out as .clang-format says" OFF)
find_program(ZIZIRE_CLANG_FORMAT NAMES clang-format-14 clang-format)
if(ZIZIRE_CHECK_FORMAT AND ZIZIRE_CLANG_FORMAT AND EXISTS ${PROJECT_SOURCE_DIR}/.git)
  add_test(NAME format COMMAND ${PROJECT_SOURCE_DIR}/scripts/format.sh --check)
  set_tests_properties(format PROPERTIES LABELS lint TIMEOUT 300
    ENVIRONMENT CLANG_FORMAT=${ZIZIRE_CLANG_FORMAT})
endif()
