# Cross-building the native side for 64-bit Windows with Debian's mingw-w64
# (the posix-threads compilers, for std::thread and std::mutex).
#   cmake -S . -B build-windows --toolchain cmake/mingw-w64-x86_64.cmake -DQEL_WINDOWS_DEPS=<prefix>
# QEL_WINDOWS_DEPS is the prefix that tools/windows/build-deps.sh fills with
# libsodium and brotli built for Windows.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(QEL_MINGW_TRIPLE x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${QEL_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QEL_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${QEL_MINGW_TRIPLE}-windres)

# Libraries, headers and packages come from the mingw sysroot and the
# prefix only; programs (node, the build's own tools) from the host.
set(CMAKE_FIND_ROOT_PATH /usr/${QEL_MINGW_TRIPLE} ${QEL_WINDOWS_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES QEL_WINDOWS_DEPS)

# The host's pkg-config would find the Linux libraries; mingw's wrapper
# looks in the mingw sysroot, and the prefix's files come first.
set(PKG_CONFIG_EXECUTABLE ${QEL_MINGW_TRIPLE}-pkg-config CACHE FILEPATH "pkg-config for the Windows libraries")
if(QEL_WINDOWS_DEPS)
  set(ENV{PKG_CONFIG_PATH} "${QEL_WINDOWS_DEPS}/lib/pkgconfig")
endif()

# The C and C++ runtimes go into each program, so that it runs without
# mingw's DLLs beside it (under wine as on a clinic's PC).
# In C++23 std::type_info::operator== is inline, and GCC 12's static
# libstdc++ for mingw still carries an out-of-line copy of it: the two are
# the same comparison, so the linker may keep either.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++ -Wl,--allow-multiple-definition")

# Test programs run under wine.
set(CMAKE_CROSSCOMPILING_EMULATOR wine)
