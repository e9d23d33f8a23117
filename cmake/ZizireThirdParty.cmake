# The header-only Debian packages, found once for the whole build: stb
# (libstb-dev) and nlohmann-json (nlohmann-json3-dev). The cross build must
# not search /usr/include itself, so both reach the compiler through folders
# that hold nothing else: stb's own folder and a folder in the build tree with
# a link to nlohmann's. Parts use them through two targets:
#   zizire_stb            stb's folder (each part checks the headers it needs
#                         with zizire_require_stb)
#   zizire_nlohmann_json  nlohmann/json.hpp
set(ZIZIRE_STB_DIR /usr/include/stb CACHE PATH "Folder holding stb's headers")
set(ZIZIRE_NLOHMANN_DIR /usr/include/nlohmann CACHE PATH "Folder holding nlohmann/json.hpp's files")
if(NOT EXISTS ${ZIZIRE_NLOHMANN_DIR}/json.hpp)
  message(FATAL_ERROR "json.hpp not found in ${ZIZIRE_NLOHMANN_DIR} (Debian package nlohmann-json3-dev)")
endif()
set(ZIZIRE_NLOHMANN_SHIM_DIR ${CMAKE_BINARY_DIR}/nlohmann-shim-include)
file(MAKE_DIRECTORY ${ZIZIRE_NLOHMANN_SHIM_DIR})
if(NOT EXISTS ${ZIZIRE_NLOHMANN_SHIM_DIR}/nlohmann)
  file(CREATE_LINK ${ZIZIRE_NLOHMANN_DIR} ${ZIZIRE_NLOHMANN_SHIM_DIR}/nlohmann SYMBOLIC COPY_ON_ERROR)
endif()

add_library(zizire_stb INTERFACE)
target_include_directories(zizire_stb SYSTEM INTERFACE ${ZIZIRE_STB_DIR})
add_library(zizire_nlohmann_json INTERFACE)
target_include_directories(zizire_nlohmann_json SYSTEM INTERFACE ${ZIZIRE_NLOHMANN_SHIM_DIR})

# Stops the configuration when one of the stb headers that a part uses is
# missing.
function(zizire_require_stb)
  foreach(header IN LISTS ARGN)
    if(NOT EXISTS ${ZIZIRE_STB_DIR}/${header})
      message(FATAL_ERROR "${header} not found in ${ZIZIRE_STB_DIR} (Debian package libstb-dev)")
    endif()
  endforeach()
endfunction()
