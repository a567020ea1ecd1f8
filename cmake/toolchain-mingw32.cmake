# Cross-builds the project for 32-bit Windows with MinGW-w64 (Debian's g++-mingw-w64-i686-posix):
#
#   scripts/build-win32-deps                     # APR and libxml2 for MinGW, once
#   cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw32.cmake \
#         -DKV_BUILD_TESTS=OFF
#
# (-DKV_WITH_STORE=OFF builds the tool alone, without those libraries.)
# The posix thread model is used because GCC 12's win32 model has no std::thread, std::mutex or
# std::condition_variable, which the per-object lock needs. Everything the compiler brings
# (libgcc, libstdc++, winpthreads) is linked statically, so an executable needs only the DLLs
# every Windows has: KERNEL32, ADVAPI32 and msvcrt.
set(CMAKE_SYSTEM_NAME Windows)
# toolchain-mingw64.cmake sets these first for the 64-bit twin of the build.
if(NOT KV_MINGW_TRIPLE)
  set(CMAKE_SYSTEM_PROCESSOR i686)
  set(KV_MINGW_TRIPLE i686-w64-mingw32)
endif()
set(CMAKE_C_COMPILER ${KV_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${KV_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${KV_MINGW_TRIPLE}-windres)

# APR and libxml2 as scripts/build-win32-deps leaves them (Debian packages neither for MinGW).
if(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
  set(KV_WIN_DEPS_DEFAULT $ENV{XDG_CACHE_HOME}/kvagent/win32-deps/${KV_MINGW_TRIPLE}/current)
else()
  set(KV_WIN_DEPS_DEFAULT $ENV{HOME}/.cache/kvagent/win32-deps/${KV_MINGW_TRIPLE}/current)
endif()
set(KV_WIN_DEPS ${KV_WIN_DEPS_DEFAULT} CACHE PATH "APR and libxml2 built for this target")
# By the folder "current" points at, which is the prefix the libraries' package files name.
file(REAL_PATH "${KV_WIN_DEPS}" KV_WIN_DEPS_FOLDER)

set(CMAKE_FIND_ROOT_PATH /usr/${KV_MINGW_TRIPLE} ${KV_WIN_DEPS_FOLDER})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config must not offer the build machine's Linux libraries to a Windows link.
set(ENV{PKG_CONFIG_LIBDIR} /usr/${KV_MINGW_TRIPLE}/lib/pkgconfig:${KV_WIN_DEPS_FOLDER}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# The same for tamber.dll: the system's import libraries are archives too, so -static keeps
# only the compiler's own DLLs out.
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# A library named as an archive (FindODBC's libodbc32.a) makes CMake switch the link to dynamic
# after it; the line must end static for the compiler's runtime to stay inside.
set(CMAKE_LINK_SEARCH_END_STATIC ON)
