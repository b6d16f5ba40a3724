#!/usr/bin/env bash
# Builds what the test suites need to be built for Windows, besides the program's own libraries
# (scripts/windows-deps.sh): GoogleTest from the sources Debian's googletest package installs,
# and cpp-httplib's header-only form from Debian's source package (Debian's libcpp-httplib-dev
# holds a Linux shared library). Static, with the same cross compilers, cached like the program's
# libraries; prints the directory they are in as its last line.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/deps.sh"
require_packages "${WINDOWS_PACKAGES[@]}" googletest cmake
require_source_packages

key=$(
  {
    cat "$0" "$root/cmake/mingw-w64-x86_64.cmake"
    declare -f fetch_source
    echo "older sources: ${CONNCHECK_OLDER_SOURCES:-no}"
    dpkg-query -W -f='${Version}\n' googletest mingw-w64-x86-64-dev
    echo "cpp-httplib $(offered cpp-httplib | tr '\n' ' ')"
    x86_64-w64-mingw32-g++-posix --version | head -n 1
  } | sha256sum | cut -c1-16
)
cache=${XDG_CACHE_HOME:-$HOME/.cache}/conncheck
prefix=$cache/windows-x86_64-tests-$key
if [ -f "$prefix/versions.txt" ]; then
  echo "$prefix"
  exit 0
fi

mkdir -p "$cache"
work=$(mktemp -d "$cache/tests-build.XXXXXX")
trap 'rm -rf "$work"' EXIT
log=$work/build.log
stage=$work/prefix

step cmake -S /usr/src/googletest -B "$work/googletest" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DCMAKE_INSTALL_PREFIX="$stage" \
  -DBUILD_SHARED_LIBS=OFF
step cmake --build "$work/googletest" -j "$JOBS"
step cmake --install "$work/googletest"
echo "googletest $(dpkg-query -W -f='${Version}' googletest)" >>"$stage/versions.txt"

# The newest cpp-httplib source Debian serves; its httplib.h is the whole library.
fetch_source cpp-httplib
step install -D -m 644 "$work/cpp-httplib-src/httplib.h" "$stage/include/httplib.h"
cat "$work/versions.txt" >>"$stage/versions.txt"

mv "$stage" "$prefix"
echo "$prefix"
