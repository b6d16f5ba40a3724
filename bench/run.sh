#!/usr/bin/env bash
# Builds conncheck (Release) and its benchmark, measures it against the curl command-line tool in
# the same run, prints the table and writes it to bench/results.md. Needs root: the whole-run
# figures run in private network namespaces of simulated hosts.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/deps.sh"
require_packages "${TEST_PACKAGES[@]}"
if [ "$(id -u)" -ne 0 ]; then
  echo "Run as root: the benchmark makes private network namespaces." >&2
  exit 1
fi
build="$root/build/bench"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCONNCHECK_BENCH=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target conncheck simnet conncheck_bench >/dev/null
"$build/bench/conncheck_bench" --runs "${RUNS:-5}" --out "$root/bench/results.md"
