#!/usr/bin/env bash
# Builds and runs the tests, in stages (--list names them; with no stage named, all run, in this
# order): the packages (scripts/package.sh, signed with a throwaway certificate), a package run
# that fails at signing and must leave its folder as it was, a plain build with warnings as errors
# whose suite also tests the packages (the Windows package under Wine), the packages built twice
# and compared, the same Linux suite under AddressSanitizer with UndefinedBehaviorSanitizer and
# under ThreadSanitizer, the unit and transfer suites built for Windows and run under Wine, then
# fuzzing.
#   test.sh                 every stage
#   test.sh STAGE...        the stages named, in the order above whatever the order given; a stage
#                           that tests the packages runs the packages stage first, so that it
#                           tests packages made from the tree as it is, never an earlier run's
#   test.sh --list          the stages, one line each
# JOBS sets how many jobs the builds and suites run at once (every processor by default).
# Every build goes through ccache (under ~/.cache/conncheck/ccache); the script ends with a table
# of each stage's build and test time.
# As a user other than root, what needs a private network namespace made as root is skipped, and
# named at the end, with the stages that ran.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# The stages, in the order they run, each with what it does: the one list of them (--list prints
# it; the README points here).
stage_list=(
  "packages|the packages, signed with a throwaway certificate made for the run, into build/test-packages"
  "failed-signing|a package run whose signing fails must leave its folder as it was (runs packages first)"
  "plain|a build with warnings as errors (build/plain) and its suite, which also tests the packages, the Windows package under Wine (runs packages first)"
  "reproducible|the unsigned packages built twice from two clean clones must be the same bytes (runs packages first)"
  "asan|the Linux suite under AddressSanitizer and UndefinedBehaviorSanitizer"
  "tsan|the Linux suite under ThreadSanitizer"
  "windows|the unit and transfer suites built for Windows, run under Wine"
  "fuzz|each fuzzer CMakeLists.txt builds, for FUZZ_SECONDS (5) seconds, with clang's libFuzzer, when clang is installed"
)
stages=()
declare -A about=()
for entry in "${stage_list[@]}"; do
  stages+=("${entry%%|*}")
  about[${entry%%|*}]=${entry#*|}
done
# The stages that test the packages the packages stage makes.
needs_packages=(failed-signing plain reproducible)

list_stages() {
  local stage
  for stage in "${stages[@]}"; do
    printf '  %-15s %s\n' "$stage" "${about[$stage]}"
  done
}

declare -A selected=()
for argument in "$@"; do
  case "$argument" in
    --list)
      list_stages
      exit 0
      ;;
    -h | --help)
      echo "usage: scripts/test.sh [--list] [STAGE]...   (no stage: all of them)"
      list_stages
      exit 0
      ;;
  esac
  if [ -z "$argument" ] || [ -z "${about[$argument]+known}" ]; then
    echo "scripts/test.sh: no stage named '$argument'. The stages:" >&2
    list_stages >&2
    exit 2
  fi
  selected[$argument]=yes
done
if [ $# -eq 0 ]; then
  for stage in "${stages[@]}"; do selected[$stage]=yes; done
fi
why_packages=""
if [ -z "${selected[packages]:-}" ]; then
  for stage in "${needs_packages[@]}"; do
    if [ -n "${selected[$stage]:-}" ]; then why_packages+=" $stage"; fi
  done
  if [ -n "$why_packages" ]; then selected[packages]=yes; fi
fi
chosen() { [ -n "${selected[$1]:-}" ]; }

source "$root/scripts/deps.sh"
if chosen packages || chosen windows; then
  require_packages "${TEST_PACKAGES[@]}" "${WINDOWS_PACKAGES[@]}" "${PACKAGE_PACKAGES[@]}"
else
  require_packages "${TEST_PACKAGES[@]}"
fi
use_compiler_cache
# The packages tested here are never handed out: where Debian's newest source of a library cannot be
# fetched, they may be built from an older one (scripts/package.sh alone refuses; see fetch_source).
export CONNCHECK_OLDER_SOURCES=${CONNCHECK_OLDER_SOURCES:-yes}
export CONNCHECK_CMAKE_ARGS="${CONNCHECK_CMAKE_ARGS:-} ${COMPILER_CACHE[*]}"
# Where the builds go: build/ unless CONNCHECK_BUILDS names another folder (the scripts' own tests).
builds=${CONNCHECK_BUILDS:-$root/build}

ran=()
stage=""
# Each stage's seconds spent building (compiling, packaging) and testing, and what it built with.
declare -A build_seconds=() test_seconds=() used=()
# Adds the seconds since START to the current stage's build or test time: account build|test START
account() {
  if [ "$1" = build ]; then
    build_seconds[$stage]=$((${build_seconds[$stage]:-0} + SECONDS - $2))
  else
    test_seconds[$stage]=$((${test_seconds[$stage]:-0} + SECONDS - $2))
  fi
}
# Runs a program (not a function of this script: errexit would not hold inside it) as part of the
# current stage's build or test time, and returns its status: timed build|test COMMAND...
timed() {
  local kind=$1 start=$SECONDS status=0
  shift
  "$@" || status=$?
  account "$kind" "$start"
  return "$status"
}
time_table() {
  local name total=0 b t
  [ ${#ran[@]} -gt 0 ] || return 0
  printf '\n%-15s %9s %9s  %s\n' stage "build (s)" "tests (s)" "build used"
  for name in "${stages[@]}"; do
    [ -n "${build_seconds[$name]+x}${test_seconds[$name]+x}" ] || continue
    b=${build_seconds[$name]:-0} t=${test_seconds[$name]:-0}
    total=$((total + b + t))
    printf '%-15s %9d %9d  %s\n' "$name" "$b" "$t" "${used[$name]:-}"
  done
  printf '%-15s %19d  (%d min %d s)\n' total "$total" $((total / 60)) $((total % 60))
  if command -v ccache >/dev/null 2>&1 && [ ${#COMPILER_CACHE[@]} -gt 0 ]; then
    ccache --show-stats 2>/dev/null | grep -E '^(Cacheable calls|  Hits|  Misses)' || true
  fi
}
# Cleaned up on every exit: folders a stage made for the moment.
temporary=()
# Says which stage failed, since a stage's last lines are often a tool's, and how long each took.
finish() {
  local status=$?
  [ ${#temporary[@]} -eq 0 ] || rm -rf "${temporary[@]}"
  time_table
  if [ "$status" -ne 0 ] && [ -n "$stage" ]; then
    echo "scripts/test.sh: the $stage stage failed (exit status $status)" >&2
  fi
  exit "$status"
}
trap finish EXIT
begin() {
  stage=$1
  ran+=("$1")
}
# Marks the stage begun last as run in part: the rest is among the skipped, named at the end.
in_part() { ran[-1]+=" ($1)"; }

skipped=()
if [ "$(id -u)" -ne 0 ] && { chosen plain || chosen asan || chosen tsan; }; then
  skipped+=("the end-to-end tests of both programs, the Windows package's runs under Wine, the\
 report in a browser and the CA bundle's build against certificates changed in a mount namespace:\
 they need root for the simulated internet or the namespace (ctest lists each as Skipped)")
fi
# A Linux test build and its suite (scripts/suite.sh), optionally run under a wrapper:
#   run_suite NAME [CMAKE ARGUMENT]... [-- WRAPPER...]
run_suite() {
  local name=$1 build="$builds/$1" arguments=() wrapper=()
  shift
  while [ $# -gt 0 ] && [ "$1" != -- ]; do arguments+=("$1"); shift; done
  [ $# -eq 0 ] || { shift; wrapper=("$@"); }
  used[$name]="build/$name"
  echo "=== $name build"
  timed build bash "$root/scripts/suite.sh" build "$root" "$build" "${arguments[@]}"
  echo "=== $name tests"
  timed test "${wrapper[@]}" bash "$root/scripts/suite.sh" test "$build"
}

identity="$builds/signing-identity"
packages="$builds/test-packages"
version=$(project_version)

# The packages, signed as a desk signs them but with a throwaway authority made for this run, into
# a folder of their own: dist/ is for packages to hand out.
if chosen packages; then
  begin packages
  used[packages]="build/package-linux, build/package-windows"
  [ -z "$why_packages" ] || echo "=== the packages, which the stage(s)$why_packages test"
  timed build bash "$root/test/system/packaging/signing_identity.sh" "$identity"
  CONNCHECK_DIST="$packages" CONNCHECK_SIGN_PFX="$identity/signer.pfx" \
    CONNCHECK_SIGN_PASSWORD_FILE="$identity/password" timed build bash "$root/scripts/package.sh"
fi
# A run that fails late, at signing after both builds, must leave its folder as it was. It reuses
# the package builds just made.
if chosen failed-signing; then
  begin failed-signing
  echo "=== a package run that fails at signing"
  status=0
  used[failed-signing]="build/package-linux, build/package-windows"
  timed test bash "$root/test/system/packaging/failed_run.sh" "$packages" || status=$?
  if [ "$status" -eq 77 ]; then
    skipped+=("the package run that fails at signing: it runs in a private network namespace, which\
 this user cannot make")
    in_part "skipped"
  elif [ "$status" -ne 0 ]; then
    exit "$status"
  fi
fi
if chosen plain; then
  begin plain
  run_suite plain -DCONNCHECK_WINDOWS_PACKAGE="$packages/conncheck-$version-windows-x86_64.zip" \
    -DCONNCHECK_SIGNING_CA="$identity/ca.pem"
fi
# Unsigned packages built twice, from two clones of the commit, must be the same bytes, and the
# signed ones the same but for their signatures.
if chosen reproducible; then
  begin reproducible
  echo "=== reproducible packages"
  used[reproducible]="two clones' own package builds (through the compiler cache)"
  timed build bash "$root/test/system/packaging/reproducible.sh" "$packages"
fi
if chosen asan; then
  begin asan
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    run_suite asan -DCONNCHECK_SANITIZE=address,undefined
fi
# ThreadSanitizer needs the address layout it expects; without ASLR it always gets it.
if chosen tsan; then
  begin tsan
  # Some tests run the programs as another user, who may not reach into the checkout (a folder
  # only its owner enters, such as root's home): the suppressions go where every user reads them.
  suppressions=$(mktemp --suffix=.supp)
  temporary+=("$suppressions")
  cp "$root/test/tsan.supp" "$suppressions"
  chmod 644 "$suppressions"
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$suppressions" \
    run_suite tsan -DCONNCHECK_SANITIZE=thread -- setarch "$(uname -m)" -R
fi
# The same unit and transfer suites built for Windows, each test run under Wine in a private
# network namespace.
if chosen windows; then
  begin windows
  echo "=== windows build"
  windows="$builds/windows"
  used[windows]="build/windows"
  start=$SECONDS
  test_deps=$("$root/scripts/windows-test-deps.sh")
  configure_windows "$windows" RelWithDebInfo "$("$root/scripts/windows-deps.sh")" \
    -DCONNCHECK_WINDOWS_TEST_DEPS="$test_deps"
  account build "$start"
  timed build cmake --build "$windows" -j "$JOBS" >/dev/null
  if "$root/test/support/private_net.sh" --check; then
    echo "=== windows tests (under Wine, one Wine session for the suite)"
    # Each test program runs in a process of its own, in one private namespace, prefix and Wine
    # server for the whole suite: a Wine of its own would cost each test two seconds more.
    timed test "$root/test/support/private_net.sh" env WINE_TEMPLATE="$windows/test/wine-prefix" \
      "$root/test/support/wine/wine_run.sh" --session bash "$root/scripts/suite.sh" test "$windows"
  else
    skipped+=("the Windows build's unit and transfer tests: they run under Wine in a private\
 network namespace, which this user cannot make")
    in_part "built, not run"
  fi
fi
# A few seconds of coverage-guided fuzzing where outside bytes meet the program.
if chosen fuzz; then
  begin fuzz
  if command -v clang++ >/dev/null 2>&1; then
    fuzz="$builds/fuzz"
    used[fuzz]="build/fuzz"
    echo "=== fuzz build"
    timed build cmake -S "$root" -B "$fuzz" -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DCONNCHECK_WERROR=ON -DCONNCHECK_TESTS=OFF -DCONNCHECK_FUZZERS=ON -DCONNCHECK_SANITIZE=address,undefined \
      "${COMPILER_CACHE[@]}" >/dev/null
    timed build cmake --build "$fuzz" -j "$JOBS" >/dev/null
    # Each fuzzer the build made: CMakeLists.txt names them once.
    fuzzers=("$fuzz"/*_fuzzer)
    [ -x "${fuzzers[0]}" ] || { echo "the fuzz build made no fuzzer"; exit 1; }
    for binary in "${fuzzers[@]}"; do
      target=$(basename "$binary" _fuzzer)
      echo "=== fuzzing $target for ${FUZZ_SECONDS:-5} s"
      # New inputs go to corpus/ (the committed seeds stay as they are), the fuzzer's output to
      # log, both in a folder of this run's own, removed on every exit.
      work=$(mktemp -d)
      temporary+=("$work")
      mkdir "$work/corpus"
      status=0
      timed test "$fuzz/${target}_fuzzer" -max_total_time="${FUZZ_SECONDS:-5}" -timeout=5 "$work/corpus" \
        "$root/fuzz/corpus/$target" >"$work/log" 2>&1 || status=$?
      grep -E "^Done [0-9]+ runs" "$work/log" || true
      [ "$status" -eq 0 ] || { tail -n 40 "$work/log"; echo "fuzzer $target failed"; exit 1; }
      rm -rf "$work"
    done
  else
    skipped+=("fuzzing: it needs clang++, which is not installed")
    in_part "skipped"
  fi
fi
stage=""

echo "=== done"
echo "Stages run: ${ran[*]}"
left=()
for name in "${stages[@]}"; do chosen "$name" || left+=("$name"); done
[ ${#left[@]} -eq 0 ] || echo "Stages not asked for: ${left[*]}"
if [ ${#skipped[@]} -gt 0 ]; then
  echo "All tests that could run passed. Skipped, as $(id -un):"
  printf -- '- %s\n' "${skipped[@]}"
  exit 0
fi
echo "All tests passed."
