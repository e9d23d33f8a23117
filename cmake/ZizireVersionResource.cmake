# zizire.dll carries the project's version in a version resource, as
# Windows libraries do: Explorer shows it, and the tool's --version reads it
# from the DLL it loaded. On Linux the version is in the library's file name
# (libzizire.so.MAJOR.MINOR.PATCH, with the SONAME libzizire.so.MAJOR).
if(WIN32)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/zizire_version.rc.in ${PROJECT_BINARY_DIR}/zizire_version.rc @ONLY)
  target_sources(zizire PRIVATE ${PROJECT_BINARY_DIR}/zizire_version.rc)
endif()
