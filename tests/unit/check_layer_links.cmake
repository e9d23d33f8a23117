# Fails when a layer's archive uses a symbol that only a layer it does not
# build on defines: a call upwards or sideways that slipped past the include
# roots (a declaration of its own, say). Symbols that no layer defines (the
# C and C++ runtimes, the system's) are not the layers' business.
#   cmake -DNM=<nm> -DLAYER=<archive> -DALLOWED=<archives> -DOTHERS=<archives> -P check_layer_links.cmake
# ALLOWED: the archives of the layers it builds on, OTHERS: those of the rest.
cmake_minimum_required(VERSION 3.25)

# The symbols that nm lists with one of the given type letters. The rows are
# taken apart all at once: a loop over tens of thousands of them (a debug
# build's template instances) would cost minutes.
function(symbols out letters)
  set(names)
  foreach(archive IN LISTS ARGN)
    execute_process(COMMAND ${NM} -g ${archive} OUTPUT_VARIABLE dump RESULT_VARIABLE rc ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "${NM} failed on ${archive}: ${err}")
    endif()
    string(REGEX MATCHALL "[ \t][${letters}] [^\n]+" rows "${dump}")
    string(REGEX REPLACE "(^|;)[ \t][${letters}] " "\\1" rows "${rows}")
    list(APPEND names ${rows})
  endforeach()
  list(REMOVE_DUPLICATES names)
  set(${out} ${names} PARENT_SCOPE)
endfunction()

set(defined_letters "ABCDGRSTVWi")
symbols(used "U" ${LAYER})
symbols(own ${defined_letters} ${LAYER} ${ALLOWED})
symbols(elsewhere ${defined_letters} ${OTHERS})
if(NOT used)
  message(STATUS "${LAYER} uses no outside symbol")
  return()
endif()

# used - own: what must come from outside; of that, what a layer outside
# the allowed ones defines. The sets are variables, one a name, so that a
# look-up does not walk a list.
foreach(name IN LISTS own)
  set("own:${name}" 1)
endforeach()
foreach(name IN LISTS elsewhere)
  set("elsewhere:${name}" 1)
endforeach()
set(wrong)
foreach(name IN LISTS used)
  if(NOT DEFINED "own:${name}" AND DEFINED "elsewhere:${name}")
    list(APPEND wrong "${name}")
  endif()
endforeach()
if(wrong)
  foreach(name IN LISTS wrong)
    message(NOTICE "${name}")
  endforeach()
  list(LENGTH wrong count)
  message(FATAL_ERROR "${LAYER} uses ${count} symbols that only layers it does not build on define")
endif()
list(LENGTH used count)
message(STATUS "${LAYER}: ${count} outside symbols, none from a layer above or beside it")
