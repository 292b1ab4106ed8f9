# Cross-building the 64-bit Windows programs with Debian's MinGW-w64 compilers. The
# "-posix" compilers use the POSIX thread model, which has std::mutex and std::thread
# (the test framework needs them).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(DV_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${DV_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${DV_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${DV_MINGW_TRIPLE}-windres)
# Libraries come from the compiler's own folder and from the folder the build script
# installs the cross-built dependencies into (DV_WIN_DEPS), never from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${DV_MINGW_TRIPLE} ${DV_WIN_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The C and C++ run times are linked in, so the programs need no compiler DLLs beside them.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static-libgcc -static-libstdc++")
