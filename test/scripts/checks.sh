# shellcheck shell=bash
# What the scripts' tests share, sourced after their own set -euo pipefail: a work folder of the
# test's own ($work), removed however the test ends, and checks that count a failure (fail) rather
# than stop at the first, so that one run names every check that failed.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAILED: $*" >&2
  failures=$((failures + 1))
}
