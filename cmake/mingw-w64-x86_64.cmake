# Cross-building kalvoren.exe for 64-bit Windows with Debian's mingw-w64
# (g++-mingw-w64-x86-64). The POSIX thread model, so that std::thread and
# the standard library's sleeps are there as on Linux.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(KALVOREN_MINGW_PREFIX x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${KALVOREN_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KALVOREN_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${KALVOREN_MINGW_PREFIX}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${KALVOREN_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every program a whole: no DLL beyond the system's own, so the zip's
# kalvoren.exe runs where it is unpacked.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# The tests run the Windows programs under wine.
find_program(KALVOREN_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(KALVOREN_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${KALVOREN_WINE})
endif()
