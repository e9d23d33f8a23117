# Adds zizire to another project with add_subdirectory(), as an application
# that ships the library with itself would: only the library and lxfilo are
# built (no tool, simulator server, suites, benchmarks or packages of
# zizire's own), and the application links zizire::zizire, finds lxfilo
# beside the library and prints a label on the simulated printer.
#
#   cmake -DSOURCE_DIR=... -DWORK_DIR=... -DGENERATOR=... -DC_COMPILER=...
#         -DCXX_COMPILER=... -P check_subproject.cmake
foreach(var SOURCE_DIR WORK_DIR GENERATOR C_COMPILER CXX_COMPILER)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/parent)
file(WRITE ${WORK_DIR}/parent/CMakeLists.txt "cmake_minimum_required(VERSION 3.25)
project(parent LANGUAGES C CXX)
add_subdirectory(\"${SOURCE_DIR}\" zizire)
foreach(part zizire_cli zizire-printer-sim zizire_sim_server cli_unit_tests benchmarks fuzzers)
  if(TARGET \${part})
    message(FATAL_ERROR \"\${part} is built when zizire is a subproject\")
  endif()
endforeach()
if(DEFINED CPACK_PACKAGE_NAME)
  message(FATAL_ERROR \"zizire set up CPack for the project that added it\")
endif()
add_executable(print_label \"${SOURCE_DIR}/examples/print_label.cpp\")
set_target_properties(print_label PROPERTIES CXX_STANDARD 17
  RUNTIME_OUTPUT_DIRECTORY \"\${CMAKE_BINARY_DIR}/zizire/bin\")
target_link_libraries(print_label PRIVATE zizire::zizire)
add_dependencies(print_label lxfilo)
")

include(${CMAKE_CURRENT_LIST_DIR}/run_in_work_dir.cmake)

run(${CMAKE_COMMAND} -S ${WORK_DIR}/parent -B ${WORK_DIR}/build -G ${GENERATOR}
  -DCMAKE_C_COMPILER=${C_COMPILER} -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DCMAKE_BUILD_TYPE=Release)
foreach(needle GTest benchmark Python)
  string(FIND "${run_output}" "${needle}" at)
  if(NOT at EQUAL -1)
    message(FATAL_ERROR "the subproject looked for ${needle}:\n${run_output}")
  endif()
endforeach()
run(${CMAKE_COMMAND} --build ${WORK_DIR}/build --target print_label -j 4)
run(${WORK_DIR}/build/zizire/bin/print_label sim:out=${WORK_DIR}/labels)
if(NOT EXISTS ${WORK_DIR}/labels/label-0001.png)
  message(FATAL_ERROR "the application printed no label:\n${run_output}")
endif()
