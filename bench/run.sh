#!/usr/bin/env bash
# Builds conncheck (Release) and its benchmark, measures it against the curl command-line tool in
# the same run, and the Windows package's program under Wine against the Linux program, prints the
# tables and writes them to bench/results.md. Needs root: the whole-run figures run in private
# network namespaces of simulated hosts. The Windows package is made first when dist/ lacks it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/deps.sh"
require_packages "${TEST_PACKAGES[@]}" "${WINDOWS_PACKAGES[@]}"
if [ "$(id -u)" -ne 0 ]; then
  echo "Run as root: the benchmark makes private network namespaces." >&2
  exit 1
fi
version=$(project_version)
zip="$root/dist/conncheck-$version-windows-x86_64.zip"
[ -f "$zip" ] || bash "$root/scripts/package.sh"
build="$root/build/bench"
cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCONNCHECK_BENCH=ON \
  -DCONNCHECK_WINDOWS_PACKAGE="$zip" >/dev/null
cmake --build "$build" -j "$JOBS" --target conncheck simnet conncheck_bench >/dev/null
"$build/bench/conncheck_bench" --runs "${RUNS:-5}" --windows "$zip" --out "$root/bench/results.md"
# conncheck-report on a desk's folder of many logs, copies of REPORT_LOGS (real logs, separated by
# blanks; the cut-short run the tests read unless set), appended to the results.
cmake --build "$build" -j "$JOBS" --target conncheck-report >/dev/null
read -ra report_logs <<<"${REPORT_LOGS:-$root/test/report/cut_short_run.log}"
{
  echo
  echo "conncheck-report on many logs (bench/report.sh, templates: ${report_logs[*]##*/}):"
  echo
  bash "$root/bench/report.sh" "$build/conncheck-report" "${report_logs[@]}"
} | tee -a "$root/bench/results.md"
