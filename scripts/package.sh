#!/usr/bin/env bash
# Builds the packages a support desk hands out, into dist/:
#   conncheck-<version>-windows-x86_64.zip   (cross-built with mingw-w64, self-contained)
#   conncheck-<version>-linux-x86_64.tar.gz  (needs Debian's or Ubuntu's libcurl4)
# As root, installs what is missing; the Windows libraries are built once and cached.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/deps.sh"
require_packages "${RUN_PACKAGES[@]}" "${WINDOWS_PACKAGES[@]}"
jobs=$(nproc)
dist="$root/dist"
mkdir -p "$dist"

echo "=== Linux package"
linux="$root/build/package-linux"
cmake -S "$root" -B "$linux" -DCMAKE_BUILD_TYPE=Release -DCONNCHECK_TESTS=OFF >/dev/null
cmake --build "$linux" -j "$jobs" >/dev/null
(cd "$linux" && cpack -B "$dist" >/dev/null)

echo "=== Windows package"
windows="$root/build/package-windows"
configure_windows "$windows" Release -DCONNCHECK_TESTS=OFF
cmake --build "$windows" -j "$jobs" >/dev/null
(cd "$windows" && cpack -B "$dist" >/dev/null)

rm -rf "$dist/_CPack_Packages"
ls -l "$dist"/conncheck-*
