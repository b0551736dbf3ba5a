# Cross-compiling for 64-bit Windows with Debian's mingw-w64, posix thread flavour.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(VARNEL_MINGW_TARGET x86_64-w64-mingw32)
include("${CMAKE_CURRENT_LIST_DIR}/mingw-w64-common.cmake")
