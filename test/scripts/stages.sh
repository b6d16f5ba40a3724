#!/usr/bin/env bash
# scripts/test.sh's stages cannot pass with nothing tested: a stage whose configure fails stops the
# script with that stage named, before any suite runs (the ThreadSanitizer stage among them, which
# runs its suite under setarch), and scripts/suite.sh refuses a build that holds no test, fails on
# a failing test and passes a passing one. Small CMake projects of its own stand in for the
# project's: each case takes seconds, not a build of the suites.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
source "$root/test/scripts/checks.sh"

# A project with one test whose command is $1.
project() {
  mkdir -p "$work/$2"
  cat >"$work/$2/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(probe NONE)
enable_testing()
$1
CMAKE
}
project 'add_test(NAME Passes COMMAND true)' passes
project 'add_test(NAME Fails COMMAND false)' fails
project '' no-tests

# suite.sh on each: status 0 only where a test ran and passed.
while IFS='|' read -r case expected; do
  status=0
  bash "$root/scripts/suite.sh" build "$work/$case" "$work/build-$case" >"$work/$case.log" 2>&1 &&
    bash "$root/scripts/suite.sh" test "$work/build-$case" >>"$work/$case.log" 2>&1 || status=$?
  if [ "$expected" = pass ]; then
    [ "$status" -eq 0 ] || fail "suite.sh on a passing test exited $status: $(cat "$work/$case.log")"
  else
    [ "$status" -ne 0 ] || fail "suite.sh on '$case' exited 0: $(cat "$work/$case.log")"
  fi
done <<'CASES'
passes|pass
fails|fail
no-tests|fail
CASES

# The stages themselves, with a configure that cannot succeed (no such compiler): the script must
# stop in the stage, say so, and never reach its tests. Builds go to a folder of this test's own.
for stage in asan tsan; do
  status=0
  CONNCHECK_BUILDS="$work/builds" CONNCHECK_CMAKE_ARGS="-DCMAKE_CXX_COMPILER=$work/no-such-compiler" \
    bash "$root/scripts/test.sh" "$stage" >"$work/$stage.log" 2>&1 </dev/null || status=$?
  [ "$status" -ne 0 ] || fail "scripts/test.sh $stage passed with a configure that fails"
  grep -q "the $stage stage failed" "$work/$stage.log" ||
    fail "scripts/test.sh $stage did not name the failed stage: $(tail -n 5 "$work/$stage.log")"
  ! grep -q "=== $stage tests" "$work/$stage.log" ||
    fail "scripts/test.sh $stage went on to its tests after a failed configure"
done

if [ "$failures" -gt 0 ]; then
  echo "stages: $failures check(s) failed" >&2
  exit 1
fi
echo "stages: a failed configure stops its stage, and a suite with no test or a failing one fails"
