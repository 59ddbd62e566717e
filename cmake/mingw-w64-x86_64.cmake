# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (g++-mingw-w64-x86-64-posix: the
# POSIX thread model, which std::thread and std::mutex need). Used by the preset windows-core:
#
#   cmake --preset windows-core && cmake --build --preset windows-core
#
# The programs are linked statically (libstdc++, libgcc, winpthread), so that a test program or
# a tool runs as one .exe under Wine or on a Windows machine without MinGW's DLLs beside it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(tolvane_mingw_triplet x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${tolvane_mingw_triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${tolvane_mingw_triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${tolvane_mingw_triplet}-windres)

# Libraries and headers only from the MinGW tree, programs (ccache, the Wine runner) from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${tolvane_mingw_triplet})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT -static)

# How CTest and the GoogleTest helpers start a Windows program here: under Wine, with a prefix
# of its own (see tests/windows/run_under_wine.sh).
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../tests/windows/run_under_wine.sh)
