#!/usr/bin/env bash
# Builds conncheck (Release) and runs it from its build directory, where the build placed
# cacert.pem, the public set of Debian's ca-certificates package (scripts/ca-bundle.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/deps.sh"
require_packages "${RUN_PACKAGES[@]}"

build="$root/build/release"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCONNCHECK_TESTS=OFF >/dev/null
cmake --build "$build" -j "$JOBS" >/dev/null
cd "$build"
exec "$build/conncheck"
