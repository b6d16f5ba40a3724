# Cross build of the Windows program (64-bit Windows 10 and 11) with Debian's mingw-w64.
# The -posix compilers: the default -win32 ones have no std::thread, std::mutex or std::call_once.
#
#   cmake -S . -B build/windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake \
#         -DCONNCHECK_WINDOWS_DEPS="$(scripts/windows-deps.sh)"
#
# CONNCHECK_WINDOWS_DEPS is the prefix holding the static libcurl, OpenSSL and nghttp2 built
# for Windows, and nlohmann-json's headers; libraries are looked for there and in mingw's own
# root, never among the host's.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

# The Windows versions everything here is built for, 10 and 11: the program, its tests and the
# libraries they link (scripts/windows-deps.sh reads this line for its own builds).
set(CMAKE_C_FLAGS_INIT -D_WIN32_WINNT=0x0A00)
set(CMAKE_CXX_FLAGS_INIT -D_WIN32_WINNT=0x0A00)

list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES CONNCHECK_WINDOWS_DEPS CONNCHECK_WINDOWS_TEST_DEPS)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${CONNCHECK_WINDOWS_DEPS} ${CONNCHECK_WINDOWS_TEST_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
