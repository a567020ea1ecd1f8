# The same cross build for 64-bit Windows (Debian's g++-mingw-w64-x86-64-posix). The system's
# target is 32-bit; this twin exists for machines whose kernel cannot run 32-bit programs, and
# so cannot run 32-bit Wine: scripts/test-windows then runs the Wine tests on it instead.
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(KV_MINGW_TRIPLE x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/toolchain-mingw32.cmake)
