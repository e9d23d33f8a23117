# Fails when a file of the library includes what the layers' include roots
# cannot turn away: a path that climbs out of its folder ("..") or starts at
# the root of the file system, an include that is not a plain name in quotes
# or angle brackets, or, anywhere but in platform/, an operating system
# header: angle brackets elsewhere take only the C++ standard library and
# the compiler's vector intrinsics. Every offending line is reported.
#   cmake -DSOURCE_DIR=<the library's src folder> -P check_layer_includes.cmake
cmake_minimum_required(VERSION 3.25)
get_filename_component(SOURCE_DIR "${SOURCE_DIR}" ABSOLUTE)
if(NOT IS_DIRECTORY "${SOURCE_DIR}")
  message(FATAL_ERROR "no such folder: ${SOURCE_DIR}")
endif()

set(standard_headers
  algorithm any array atomic bitset cassert cctype cerrno cfenv cfloat charconv chrono
  cinttypes climits clocale cmath codecvt complex condition_variable csetjmp csignal
  cstdarg cstddef cstdint cstdio cstdlib cstring ctime cuchar cwchar cwctype deque
  exception execution filesystem forward_list fstream functional future
  initializer_list iomanip ios iosfwd iostream istream iterator limits list locale map
  memory memory_resource mutex new numeric optional ostream queue random ratio regex
  scoped_allocator set shared_mutex sstream stack stdexcept streambuf string
  string_view system_error thread tuple type_traits typeindex typeinfo unordered_map
  unordered_set utility valarray variant vector)
set(intrinsics "^[a-z]*intrin\\.h$")

file(GLOB_RECURSE files RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/*.h" "${SOURCE_DIR}/*.cpp")
list(SORT files)
if(NOT files)
  message(FATAL_ERROR "no source files under ${SOURCE_DIR}")
endif()
set(faults)
foreach(file IN LISTS files)
  string(REGEX MATCH "^[^/]+" layer "${file}")
  file(STRINGS "${SOURCE_DIR}/${file}" lines)
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    if(NOT line MATCHES "^[ \t]*#[ \t]*include")
      continue()
    endif()
    if(NOT line MATCHES "^[ \t]*#[ \t]*include[ \t]*([<\"])([^>\"]+)[>\"]")
      list(APPEND faults "${file}:${number}: an include that is not a plain name: ${line}")
      continue()
    endif()
    set(bracket "${CMAKE_MATCH_1}")
    set(name "${CMAKE_MATCH_2}")
    if(name MATCHES "(^|/)\\.\\.(/|$)" OR name MATCHES "^/" OR name MATCHES "^[A-Za-z]:")
      list(APPEND faults "${file}:${number}: includes by a path out of the include roots: ${name}")
    elseif(bracket STREQUAL "<" AND NOT layer STREQUAL "platform"
           AND NOT name IN_LIST standard_headers AND NOT name MATCHES "${intrinsics}")
      list(APPEND faults "${file}:${number}: includes an operating system or foreign header outside platform/: <${name}>")
    endif()
  endforeach()
endforeach()

if(faults)
  foreach(fault IN LISTS faults)
    message(NOTICE "${fault}")
  endforeach()
  list(LENGTH faults count)
  message(FATAL_ERROR "${count} includes break the rules of the layers")
endif()
list(LENGTH files count)
message(STATUS "${count} files include only what their layer may")
