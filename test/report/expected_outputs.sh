#!/usr/bin/env bash
# conncheck-report's output on the field logs, held byte for byte to test/report/expected: the
# text, the JSON and the page of each field log alone, and of a folder of them that also holds a
# log of two appended runs (the overview, what changed, the CSV, the lines on standard error).
# A change that is meant to change what a desk reads regenerates them, in a commit of its own that
# says why each changed:
#
#   expected_outputs.sh CONNCHECK_REPORT            compare
#   expected_outputs.sh CONNCHECK_REPORT --write    write the expected files anew
set -euo pipefail
report=$(realpath "$1")
write=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
field="$here/field-logs"
expected="$here/expected"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# NAME COMMAND...: runs the report in $work/run; its output is the expected file NAME's.
made=()
out() {
  local name=$1 status=0
  shift
  (cd "$work/run" && exec "$report" "$@") >"$work/$name" 2>"$work/$name.err" || status=$?
  echo "exit $status" >>"$work/$name.err"
  made+=("$name" "$name.err")
}

mkdir -p "$work/run/folder/sub"
for log in "$field"/*.txt; do
  name=$(basename "$log" .txt)
  cp "$log" "$work/run/$name.txt"
  out "$name.text" "$name.txt"
  out "$name.json" --json "$name.txt"
  out "$name.page.err.ignored" --html "$name.html" "$name.txt"
  mv "$work/run/$name.html" "$work/$name.html"
  made+=("$name.html")
  cp "$log" "$work/run/folder/log_$name.txt"
done
# Two runs appended in one log: one machine's before and after, a year before the field logs' own
# (else they would be the same runs, counted once).
cat "$field/linux-proxy.txt" "$field/linux-proxyauth.txt" | sed 's/^2026-/2025-/' \
  >"$work/run/folder/sub/log_appended.txt"
out "folder.text" folder
out "folder.json" --json --html folder.html --csv folder.csv folder
mv "$work/run/folder.html" "$work/folder.html"
mv "$work/run/folder.csv" "$work/folder.csv"
made+=("folder.html" "folder.csv")

if [ "$write" = "--write" ]; then
  rm -f "$expected"/*
  for name in "${made[@]}"; do
    case $name in *.ignored*) continue ;; esac
    cp "$work/$name" "$expected/$name"
  done
  echo "wrote the expected files into $expected"
  exit 0
fi
count=0
for name in "${made[@]}"; do
  case $name in *.ignored*) continue ;; esac
  count=$((count + 1))
  if ! cmp -s "$work/$name" "$expected/$name"; then
    echo "FAILED: $name differs from test/report/expected/$name:"
    diff -u "$expected/$name" "$work/$name" | head -40 || true
    failures=$((failures + 1))
  fi
done
# No expected file stands without an output that makes it.
for file in "$expected"/*; do
  [ -e "$work/$(basename "$file")" ] || { echo "FAILED: $file is made by nothing"; failures=$((failures + 1)); }
done
[ "$count" -ge 40 ] || { echo "FAILED: only $count outputs compared"; failures=$((failures + 1)); }
echo "$count outputs compared, $failures differ"
[ "$failures" -eq 0 ]
