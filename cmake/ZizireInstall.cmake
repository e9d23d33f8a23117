# What `cmake --install` puts in place, and the packages CPack makes of it:
# a .deb on Linux, a .zip on Windows.
#
# Linux, under the prefix:
#   lib/              libzizire.so.1 and our liblxfilo.so side by side (libzizire
#                     loads lxfilo from its own folder)
#   lib/cmake/zizire  the CMake package (zizire::zizire) with its version file
#   lib/pkgconfig     zizire.pc
#   include/          zizire.h, zizire_c.h, zizire_errors.h, zizire_tapes.h
#   bin/              the tool zizire, the simulator server zizire-printer-sim and the
#                     printer application zizire-printer-app
#   lib/systemd/system  the printer application's service
#   lib/udev/rules.d  the rule that gives the printer's device node to group zizire
#   ZIZIRE_PYTHON_INSTALL_DIR  the Python module zizire
#   share/doc/zizire  copyright: the licences (MIT; the printer application's
#                     program GPL-3.0-or-later, as it links poppler)
# Windows: bin/ zizire.dll, lxfilo.dll, zizire.exe; lib/ the import library and
# the CMake package; include/ the headers; LICENSE.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(ZIZIRE_CMAKE_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/zizire)
set(ZIZIRE_PACKAGING_DIR ${PROJECT_SOURCE_DIR}/packaging)

# The library and the headers.
install(TARGETS zizire EXPORT zizireTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(FILES ${PROJECT_SOURCE_DIR}/include/zizire.h ${PROJECT_SOURCE_DIR}/include/zizire_c.h
  ${PROJECT_SOURCE_DIR}/include/zizire_errors.h ${PROJECT_SOURCE_DIR}/include/zizire_tapes.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})

# lxfilo beside libzizire: on Linux libzizire's RUNPATH is its own folder; on
# Windows LoadLibrary finds lxfilo.dll in the application's folder, where
# zizire.dll goes as well. Only the run-time part: nobody links lxfilo.
if(TARGET lxfilo)
  install(TARGETS lxfilo
    RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
endif()

# The composition engine (Linux): the shared library that the Python module
# loads, with its C header.
if(TARGET zizire_compose)
  install(TARGETS zizire_compose LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
  install(FILES ${PROJECT_SOURCE_DIR}/compose/include/zizire_compose_c.h DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
endif()

# The tool and the simulator server, found by their target names.
foreach(program zizire_cli zizire-printer-sim zizire_printer_app)
  if(TARGET ${program})
    if(NOT WIN32)
      # Finds libzizire under any prefix, not only in the system's folders.
      set_property(TARGET ${program} APPEND PROPERTY INSTALL_RPATH "$ORIGIN/../${CMAKE_INSTALL_LIBDIR}")
    endif()
    install(TARGETS ${program} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  endif()
endforeach()

# The printer application's system service.
if(TARGET zizire_printer_app)
  install(FILES ${ZIZIRE_PACKAGING_DIR}/systemd/zizire-printer-app.service DESTINATION lib/systemd/system)
endif()

# The CMake package: zizire::zizire, usable from any prefix.
install(EXPORT zizireTargets NAMESPACE zizire:: DESTINATION ${ZIZIRE_CMAKE_INSTALL_DIR})
configure_package_config_file(${ZIZIRE_PACKAGING_DIR}/cmake/zizireConfig.cmake.in
  ${CMAKE_BINARY_DIR}/packaging/zizireConfig.cmake
  INSTALL_DESTINATION ${ZIZIRE_CMAKE_INSTALL_DIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/packaging/zizireConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/packaging/zizireConfig.cmake
  ${CMAKE_BINARY_DIR}/packaging/zizireConfigVersion.cmake
  DESTINATION ${ZIZIRE_CMAKE_INSTALL_DIR})

# pkg-config, with the prefix found from the file's own folder.
set(ZIZIRE_PC_INSTALL_DIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH ZIZIRE_PC_TO_PREFIX /prefix/${ZIZIRE_PC_INSTALL_DIR} /prefix)
configure_file(${ZIZIRE_PACKAGING_DIR}/pkgconfig/zizire.pc.in ${CMAKE_BINARY_DIR}/packaging/zizire.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/packaging/zizire.pc DESTINATION ${ZIZIRE_PC_INSTALL_DIR})

if(WIN32)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION .)
else()
  install(FILES ${ZIZIRE_PACKAGING_DIR}/udev/60-zizire.rules DESTINATION lib/udev/rules.d)
  install(FILES ${ZIZIRE_PACKAGING_DIR}/deb/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR})

  # The Python module, and where it finds the library it was installed with.
  set(ZIZIRE_PYTHON_INSTALL_DIR lib/python3/dist-packages CACHE STRING
    "Folder under the prefix for the Python module (Debian's folder by default)")
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/python/zizire DESTINATION ${ZIZIRE_PYTHON_INSTALL_DIR}
    PATTERN __pycache__ EXCLUDE)
  # A path relative to the module's folder, so that the tree (or the
  # package's staging copy) may live under any prefix.
  file(RELATIVE_PATH ZIZIRE_PYTHON_TO_LIBDIR /prefix/${ZIZIRE_PYTHON_INSTALL_DIR}/zizire
    /prefix/${CMAKE_INSTALL_LIBDIR})
  file(RELATIVE_PATH ZIZIRE_PYTHON_TO_BINDIR /prefix/${ZIZIRE_PYTHON_INSTALL_DIR}/zizire
    /prefix/${CMAKE_INSTALL_BINDIR})
  # The tool's path as well, so that print_batch finds it under any prefix
  # (TOOL_PATH names a file that is there only when the tool was built).
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/packaging/_location.py CONTENT
"# Written by the build: the library and the tool installed with this module.
import os

_HERE = os.path.dirname(os.path.abspath(__file__))
LIBRARY_PATH = os.path.join(_HERE, \"${ZIZIRE_PYTHON_TO_LIBDIR}\", \"$<TARGET_SONAME_FILE_NAME:zizire>\")
TOOL_PATH = os.path.join(_HERE, \"${ZIZIRE_PYTHON_TO_BINDIR}\", \"zizire\")
")
  install(FILES ${CMAKE_BINARY_DIR}/packaging/_location.py DESTINATION ${ZIZIRE_PYTHON_INSTALL_DIR}/zizire)
endif()

# ---------------------------------------------------------------------------
# Checks of the installed tree and of the package, as tests.
if(ZIZIRE_BUILD_TESTS AND NOT ZIZIRE_SANITIZE)
  if(NOT WIN32)
    find_package(Python3 COMPONENTS Interpreter)
    add_test(NAME install_and_build_examples COMMAND ${CMAKE_COMMAND}
      -DBUILD_DIR=${CMAKE_BINARY_DIR} -DSOURCE_DIR=${PROJECT_SOURCE_DIR}
      -DWORK_DIR=${CMAKE_BINARY_DIR}/install-check -DGENERATOR=${CMAKE_GENERATOR}
      -DC_COMPILER=${CMAKE_C_COMPILER} -DCXX_COMPILER=${CMAKE_CXX_COMPILER}
      -DLIBDIR=${CMAKE_INSTALL_LIBDIR} -DDOCDIR=${CMAKE_INSTALL_DOCDIR} -DVERSION=${PROJECT_VERSION} -DNM=${CMAKE_NM} -DPYTHON=${Python3_EXECUTABLE} -DCONFIG=$<CONFIG>
      -P ${ZIZIRE_PACKAGING_DIR}/check_install.cmake)
    set_tests_properties(install_and_build_examples PROPERTIES RUN_SERIAL ON)
    zizire_test_properties(install_and_build_examples COST 4 LABELS packaging)
  elseif(TARGET zip_load_test AND CMAKE_CROSSCOMPILING_EMULATOR)
    set(with_tool OFF)
    if(TARGET zizire_cli)
      set(with_tool ON)
    endif()
    add_test(NAME package_zip_loads_alone COMMAND ${CMAKE_COMMAND}
      -DBUILD_DIR=${CMAKE_BINARY_DIR} -DWORK_DIR=${CMAKE_BINARY_DIR}/zip-check
      -DOBJDUMP=${CMAKE_OBJDUMP} -DWINE=${CMAKE_CROSSCOMPILING_EMULATOR}
      -DLOAD_TEST=$<TARGET_FILE:zip_load_test> -DWITH_TOOL=${with_tool}
      -P ${ZIZIRE_PACKAGING_DIR}/check_zip.cmake)
    set_tests_properties(package_zip_loads_alone PROPERTIES RUN_SERIAL ON)
    zizire_test_properties(package_zip_loads_alone WINE_COST 2 LABELS packaging)
  endif()
endif()

# ---------------------------------------------------------------------------
# CPack, for a build of this project itself: a project that adds zizire as a
# subproject makes packages of its own.
if(NOT PROJECT_IS_TOP_LEVEL)
  return()
endif()
set(CPACK_PACKAGE_NAME zizire)
set(CPACK_PACKAGE_VENDOR "zizire developers")
set(CPACK_PACKAGE_CONTACT "zizire developers <maintainers@users.noreply.c-seed-59a2e41c.example>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Drive an RFID label printer over USB")
set(CPACK_PACKAGE_DESCRIPTION
  "zizire prints labels on an RFID label printer and reads and writes the RFID tags of the labels, \
through C and C++ interfaces and a Python module. It comes with its USB channel lxfilo (with a \
simulated printer), the command-line tool zizire, the simulator server zizire-printer-sim and, in the \
Linux package, the label composition engine and the printer application zizire-printer-app.")
set(CPACK_STRIP_FILES ON)  # the packages carry no debug information

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME zizire-${PROJECT_VERSION}-win64)
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION libs)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  # The tool needs libzizire, which this very package holds.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${CMAKE_BINARY_DIR}/bin)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "adduser")  # postinst creates the group
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "python3")
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${ZIZIRE_PACKAGING_DIR}/deb/postinst)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
endif()

include(CPack)
