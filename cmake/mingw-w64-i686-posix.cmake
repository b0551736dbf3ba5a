# Cross-compiling for 32-bit Windows (x86) with Debian's mingw-w64, posix thread flavour.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(VARNEL_MINGW_TARGET i686-w64-mingw32)
include("${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake")
