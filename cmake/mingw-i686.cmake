# The 32-bit Windows console program.
set(CMAKE_SYSTEM_PROCESSOR i686)
include(${CMAKE_CURRENT_LIST_DIR}/mingw-w64.cmake)
# SSE2 for the scans that judge sixteen bytes at once: every x86 Windows
# machine has it. Windows keeps a 32-bit thread's stack only 4-byte aligned,
# so functions realign it for the 16-byte values those scans keep there.
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mstackrealign")
