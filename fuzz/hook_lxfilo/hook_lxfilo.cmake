# The hook lxfilo (hook_lxfilo.h), for the fuzzers and the benchmarks. Its
# output folder is its own: the real lxfilo in bin/ has the same file name.
if(NOT TARGET hook_lxfilo)
  add_library(hook_lxfilo SHARED ${CMAKE_CURRENT_LIST_DIR}/hook_lxfilo.c)
  target_include_directories(hook_lxfilo PUBLIC ${CMAKE_CURRENT_LIST_DIR})
  set_target_properties(hook_lxfilo PROPERTIES OUTPUT_NAME lxfilo
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/hook-lxfilo)
  zizire_warnings(hook_lxfilo)
endif()

