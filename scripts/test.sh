#!/usr/bin/env bash
# Builds and runs every test: a plain build with warnings as errors, then the same suite under
# AddressSanitizer with UndefinedBehaviorSanitizer, and under ThreadSanitizer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/deps.sh"
require_packages "${TEST_PACKAGES[@]}"

jobs=$(nproc)
run_suite() {
  local name=$1
  shift
  local build="$root/build/$name"
  echo "=== $name build"
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCONNCHECK_WERROR=ON "$@" >/dev/null
  cmake --build "$build" -j "$jobs" >/dev/null
  echo "=== $name tests"
  (cd "$build" && ctest -j "$jobs" --output-on-failure --timeout 600)
}

run_suite plain
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_suite asan -DCONNCHECK_SANITIZE=address,undefined
# ThreadSanitizer needs the address layout it expects; without ASLR it always gets it.
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
  setarch "$(uname -m)" -R bash -c "$(declare -f run_suite); root='$root' jobs=$jobs run_suite tsan -DCONNCHECK_SANITIZE=thread"
echo "All tests passed."
