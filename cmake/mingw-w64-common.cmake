# What both cross toolchains share: Debian's mingw-w64 for the target VARNEL_MINGW_TARGET (its
# triplet), posix thread flavour, and Wine to run what it builds.
set(CMAKE_SYSTEM_NAME Windows)

set(CMAKE_C_COMPILER ${VARNEL_MINGW_TARGET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VARNEL_MINGW_TARGET}-g++-posix)
set(CMAKE_RC_COMPILER ${VARNEL_MINGW_TARGET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${VARNEL_MINGW_TARGET})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# CTest runs the Windows programs under Wine, with the project's own prefix and settings, and says
# why one failed (scripts/wine-test).
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-test")
