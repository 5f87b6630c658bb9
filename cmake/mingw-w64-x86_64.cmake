# Cross build for 64-bit Windows with Debian's MinGW-w64 (-posix threads
# variant: std::thread and std::mutex work with it).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(IC_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${IC_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${IC_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${IC_MINGW_PREFIX}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${IC_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# CTest runs the Windows executables through Wine (see scripts/wine-run.sh).
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh)
