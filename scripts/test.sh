#!/usr/bin/env bash
# Builds and runs every test: the packages (scripts/package.sh, signed with a throwaway
# certificate), a package run that fails at signing and must leave its folder as it was, a plain
# build with warnings as errors whose suite also tests them (the Windows package under Wine), the
# packages built twice and compared, the same Linux suite under AddressSanitizer with
# UndefinedBehaviorSanitizer and under ThreadSanitizer, the unit and transfer suites built for
# Windows and run under Wine, then fuzzing.
# As a user other than root, what needs a private network namespace made as root is skipped, and
# named at the end.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/deps.sh"
require_packages "${TEST_PACKAGES[@]}" "${WINDOWS_PACKAGES[@]}" "${PACKAGE_PACKAGES[@]}"

jobs=$(nproc)
skipped=()
if [ "$(id -u)" -ne 0 ]; then
  skipped+=("the end-to-end tests of both programs, the Windows package's runs under Wine and the\
 report in a browser: they need root for the simulated internet (ctest lists each as Skipped)")
fi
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

# The packages, signed as a desk signs them but with a throwaway authority made for this run, into
# a folder of their own: dist/ is for packages to hand out.
identity="$root/build/signing-identity"
bash "$root/test/packaging/signing_identity.sh" "$identity"
packages="$root/build/test-packages"
CONNCHECK_DIST="$packages" CONNCHECK_SIGN_PFX="$identity/signer.pfx" \
  CONNCHECK_SIGN_PASSWORD_FILE="$identity/password" bash "$root/scripts/package.sh"
# A run that fails late, at signing after both builds, must leave its folder as it was. It reuses
# the package builds just made.
echo "=== a package run that fails at signing"
status=0
bash "$root/test/packaging/failed_run.sh" "$packages" || status=$?
if [ "$status" -eq 77 ]; then
  skipped+=("the package run that fails at signing: it runs in a private network namespace, which\
 this user cannot make")
elif [ "$status" -ne 0 ]; then
  exit "$status"
fi
version=$(project_version)
run_suite plain -DCONNCHECK_WINDOWS_PACKAGE="$packages/conncheck-$version-windows-x86_64.zip" \
  -DCONNCHECK_SIGNING_CA="$identity/ca.pem"
# Unsigned packages built twice, from two clones of the commit, must be the same bytes, and the
# signed ones the same but for their signatures.
echo "=== reproducible packages"
bash "$root/test/packaging/reproducible.sh" "$packages"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_suite asan -DCONNCHECK_SANITIZE=address,undefined
# ThreadSanitizer needs the address layout it expects; without ASLR it always gets it.
TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$root/test/tsan.supp" \
  setarch "$(uname -m)" -R bash -c "$(declare -f run_suite); root='$root' jobs=$jobs run_suite tsan -DCONNCHECK_SANITIZE=thread"
# The same unit and transfer suites built for Windows, each test run under Wine in a private
# network namespace.
echo "=== windows build"
windows="$root/build/windows"
test_deps=$("$root/scripts/windows-test-deps.sh")
configure_windows "$windows" RelWithDebInfo -DCONNCHECK_WINDOWS_TEST_DEPS="$test_deps"
cmake --build "$windows" -j "$jobs" >/dev/null
if "$root/test/private_net.sh" --check; then
  echo "=== windows tests (under Wine)"
  (cd "$windows" && ctest -j "$jobs" --output-on-failure --timeout 600)
else
  skipped+=("the Windows build's unit and transfer tests: they run under Wine in a private\
 network namespace, which this user cannot make")
fi
# A few seconds of coverage-guided fuzzing where outside bytes meet the program, when clang is here.
if command -v clang++ >/dev/null 2>&1; then
  fuzz="$root/build/fuzz"
  echo "=== fuzz build"
  cmake -S "$root" -B "$fuzz" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCONNCHECK_WERROR=ON -DCONNCHECK_TESTS=OFF -DCONNCHECK_FUZZERS=ON -DCONNCHECK_SANITIZE=address,undefined >/dev/null
  cmake --build "$fuzz" -j "$jobs" >/dev/null
  for target in address debug_text log_reader; do
    echo "=== fuzzing $target for ${FUZZ_SECONDS:-5} s"
    corpus=$(mktemp -d)  # new inputs go here; the committed seeds stay as they are
    status=0
    "$fuzz/${target}_fuzzer" -max_total_time="${FUZZ_SECONDS:-5}" -timeout=5 "$corpus" "$root/fuzz/corpus/$target" \
      >"$corpus.log" 2>&1 || status=$?
    grep -E "^Done [0-9]+ runs" "$corpus.log" || true
    [ "$status" -eq 0 ] || { tail -n 40 "$corpus.log"; echo "fuzzer $target failed"; exit 1; }
    rm -rf "$corpus" "$corpus.log"
  done
fi
if [ ${#skipped[@]} -gt 0 ]; then
  echo "All tests that could run passed. Skipped, as $(id -un):"
  printf -- '- %s\n' "${skipped[@]}"
  exit 0
fi
echo "All tests passed."
