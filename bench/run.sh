#!/usr/bin/env bash
# Builds conncheck (Release) and its benchmark, measures it against the curl command-line tool in
# the same run, and the Windows package's program under Wine against the Linux program, then
# conncheck-report on a desk's folder of many logs (bench/report.sh); prints the tables and writes
# them to bench/results.md. Needs root: the whole-run figures run in private network namespaces
# of simulated hosts. The Windows package is made first when dist/ lacks it.
#
#   bench/run.sh           everything
#   bench/run.sh report    conncheck-report's figures alone (any user, no package, no namespace):
#                          they replace the report's part of bench/results.md
#
# REPORT_LOGS names the real logs the report's folder is copied from (separated by blanks; three
# field logs of the Linux checker unless set).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/deps.sh"
only_report=""
case "${1:-}" in
  "") ;;
  report) only_report=yes ;;
  *)
    echo "usage: bench/run.sh [report]" >&2
    exit 64
    ;;
esac
build="$root/build/bench"
results="$root/bench/results.md"
if [ -z "$only_report" ]; then
  require_packages "${TEST_PACKAGES[@]}" "${WINDOWS_PACKAGES[@]}"
  if [ "$(id -u)" -ne 0 ]; then
    echo "Run as root: the benchmark makes private network namespaces." >&2
    exit 1
  fi
  version=$(project_version)
  zip="$root/dist/conncheck-$version-windows-x86_64.zip"
  [ -f "$zip" ] || bash "$root/scripts/package.sh"
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCONNCHECK_BENCH=ON \
    -DCONNCHECK_WINDOWS_PACKAGE="$zip" >/dev/null
  cmake --build "$build" -j "$JOBS" --target conncheck simnet conncheck_bench >/dev/null
  "$build/bench/conncheck_bench" --runs "${RUNS:-5}" --windows "$zip" --out "$results"
else
  # A build of its own, without the tests, which this needs none of.
  require_packages "${RUN_PACKAGES[@]}"
  build="$root/build/bench-report"
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCONNCHECK_TESTS=OFF >/dev/null
fi
# conncheck-report on a desk's folder of many logs, copies of REPORT_LOGS: about 2 minutes on the
# 2-core build machine once built, all but 15 s of it making the 11,000 copies.
cmake --build "$build" -j "$JOBS" --target conncheck-report >/dev/null
field="$root/test/report/field-logs"
read -ra report_logs <<<"${REPORT_LOGS:-$field/linux-dns.txt $field/linux-inspection.txt $field/linux-proxy.txt}"
# What the wall times ran beside: on a shared machine they hold other work's time too.
heading="conncheck-report on many logs (bench/run.sh${only_report:+ report}, which runs \
bench/report.sh; templates: ${report_logs[*]##*/}), \
$(date -u '+%Y-%m-%d %H:%M') UTC, $(nproc) cores, load average $(cut -d' ' -f1 /proc/loadavg) at the \
start, niceness $(nice):"
table=$(bash "$root/bench/report.sh" "$build/conncheck-report" "${report_logs[@]}")
printf '\n%s\n\n%s\n' "$heading" "$table"
# The report's part of the results: the last, from its heading on; an earlier one is replaced.
kept=""
if [ -f "$results" ]; then
  kept=$(awk '/^conncheck-report on many logs/ { exit } { print }' "$results")
fi
printf '%s\n\n%s\n\n%s\n' "${kept%$'\n'}" "$heading" "$table" >"$results"
