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

offered() { apt-cache showsrc "$1" | awk '/^Version:/ {print $2}' | sort -rVu; }
key=$(
  {
    cat "$0" "$root/cmake/mingw-w64-x86_64.cmake"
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

work=$(mktemp -d "$cache/tests-build.XXXXXX")
trap 'rm -rf "$work"' EXIT
log=$work/build.log
stage=$work/prefix

step cmake -S /usr/src/googletest -B "$work/googletest" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DCMAKE_INSTALL_PREFIX="$stage" \
  -DCMAKE_CXX_FLAGS=-D_WIN32_WINNT=0x0A00 -DBUILD_SHARED_LIBS=OFF
step cmake --build "$work/googletest" -j "$(nproc)"
step cmake --install "$work/googletest"
echo "googletest $(dpkg-query -W -f='${Version}' googletest)" >>"$stage/versions.txt"

# The newest cpp-httplib source Debian serves; its httplib.h is the whole library.
for version in $(offered cpp-httplib); do
  if (cd "$work" && apt-get source --download-only -q "cpp-httplib=$version") >>"$log" 2>&1; then
    step dpkg-source -x --no-check "$work/cpp-httplib_${version#*:}.dsc" "$work/cpp-httplib"
    step install -D -m 644 "$work/cpp-httplib/httplib.h" "$stage/include/httplib.h"
    echo "cpp-httplib $version" >>"$stage/versions.txt"
    break
  fi
done
[ -f "$stage/include/httplib.h" ] || { echo "windows-test-deps: no cpp-httplib source" >&2; exit 1; }

mv "$stage" "$prefix"
echo "$prefix"
