# Cross-build for 64-bit Windows with Debian's mingw-w64 (POSIX-threads
# compilers: the win32-threads ones lack std::mutex), tests run under Wine.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# The compiler's runtime is linked in, so a DLL or program needs nothing
# beside it but what it loads itself.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

find_program(ZIZIRE_WINE NAMES wine64 wine)
if(NOT ZIZIRE_WINE)
  message(FATAL_ERROR "Wine is needed to run the Windows tests (Debian package wine64)")
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR ${ZIZIRE_WINE})
