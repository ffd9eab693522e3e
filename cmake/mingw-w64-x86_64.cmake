# Cross-builds for Windows x86-64 with Debian's MinGW-w64 (posix threads, for
# std::thread) against the Qt, libsodium, libpq and OpenSSL that
# tools/windows-toolchain builds and Debian's libgcrypt for MinGW;
# tests run through Wine. COUPON_WINDOWS_TOOLCHAIN names that toolchain's folder.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

if(NOT DEFINED ENV{COUPON_WINDOWS_TOOLCHAIN})
    message(FATAL_ERROR "COUPON_WINDOWS_TOOLCHAIN is not set: use tools/dev windows")
endif()
set(windows_toolchain $ENV{COUPON_WINDOWS_TOOLCHAIN})
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${windows_toolchain}/qt5
    ${windows_toolchain}/sodium ${windows_toolchain}/libpq ${windows_toolchain}/openssl)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# libsodium's and Debian's libgcrypt's pkg-config files for the target, not the host's.
set(ENV{PKG_CONFIG_LIBDIR}
    ${windows_toolchain}/sodium/lib/pkgconfig:/usr/x86_64-w64-mingw32/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../tools/wine-run)
