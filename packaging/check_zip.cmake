# Makes the Windows .zip with CPack and checks it: its files, that zizire.dll
# imports nothing but system DLLs and exports every function of zizire_c.h,
# and that it works from a folder holding only zizire.dll and lxfilo.dll.
#
#   cmake -DBUILD_DIR=... -DWORK_DIR=... -DOBJDUMP=... -DWINE=... -DLOAD_TEST=...
#         [-DWITH_TOOL=ON] -P check_zip.cmake
foreach(var BUILD_DIR WORK_DIR OBJDUMP WINE LOAD_TEST)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()

include(${CMAKE_CURRENT_LIST_DIR}/../cmake/run_in_work_dir.cmake)

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR}/unpacked ${WORK_DIR}/alone)
run(${CMAKE_COMMAND} -E chdir ${BUILD_DIR} cpack -G ZIP -B ${WORK_DIR}/package)
file(GLOB zips ${WORK_DIR}/package/*.zip)
list(LENGTH zips zip_count)
if(NOT zip_count EQUAL 1)
  message(FATAL_ERROR "expected one .zip, found: ${zips}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E tar xf ${zips} WORKING_DIRECTORY ${WORK_DIR}/unpacked
  RESULT_VARIABLE result)
file(GLOB top ${WORK_DIR}/unpacked/*)

set(expected LICENSE bin/zizire.dll bin/lxfilo.dll lib/libzizire.dll.a include/zizire.h include/zizire_c.h
  lib/cmake/zizire/zizireConfig.cmake lib/pkgconfig/zizire.pc)
if(WITH_TOOL)
  list(APPEND expected bin/zizire.exe)
endif()
foreach(file ${expected})
  if(NOT EXISTS ${top}/${file})
    message(FATAL_ERROR "the package lacks ${file}")
  endif()
endforeach()
file(GLOB_RECURSE dlls RELATIVE ${top} ${top}/*.dll)
if(NOT dlls STREQUAL "bin/lxfilo.dll;bin/zizire.dll")
  message(FATAL_ERROR "the package holds other DLLs than zizire.dll and lxfilo.dll: ${dlls}")
endif()

# Imports: only DLLs that every Windows has (the compiler's runtime is
# linked in).
run(${OBJDUMP} -p ${top}/bin/zizire.dll)
set(dump "${run_output}")
string(REGEX MATCHALL "DLL Name: [^\r\n]+" imports "${dump}")
foreach(import ${imports})
  string(REPLACE "DLL Name: " "" name "${import}")
  string(TOLOWER "${name}" name)
  if(NOT name MATCHES "^(kernel32|msvcrt|user32|advapi32|oleaut32|ole32|ws2_32|api-ms-win-.*)\\.dll$")
    message(FATAL_ERROR "zizire.dll imports ${name}, which is not part of Windows")
  endif()
endforeach()
file(READ ${top}/include/zizire_c.h header)
string(REGEX MATCHALL "ZIZIRE_C_API[^;]*[ *](zizire_[a-z0-9_]+)\\(" declarations "${header}")
foreach(declaration ${declarations})
  string(REGEX REPLACE ".*[ *](zizire_[a-z0-9_]+)\\($" "\\1" function "${declaration}")
  if(NOT dump MATCHES "[ \t]${function}\r?\n")
    message(FATAL_ERROR "zizire.dll does not export ${function}")
  endif()
endforeach()

# zizire.dll with nothing but lxfilo.dll beside it.
file(COPY ${top}/bin/zizire.dll ${top}/bin/lxfilo.dll DESTINATION ${WORK_DIR}/alone)
execute_process(COMMAND ${WINE} ${LOAD_TEST} WORKING_DIRECTORY ${WORK_DIR}/alone
  RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
if(NOT result EQUAL 0 OR NOT output MATCHES "zizire.dll alone: [0-9A-F]+")
  message(FATAL_ERROR "zizire.dll does not work on its own (${result}):\n${output}")
endif()
message(STATUS "${output}")
