#!/usr/bin/env bash
# What conncheck-report costs on a desk's folder of many logs: --overview on 1,000 and 10,000 logs
# (its goal: 10,000 in at most 15 s and 200 MB, and memory that does not grow with the count much
# beyond the runs' summaries), and the full report on 1,000 for reference. The logs are copies of
# the TEMPLATE logs given (real logs the checker wrote), in turn, each copy's times moved on by a
# minute so that every copy is a run of its own; 100 to a subfolder, as returned logs pile up.
# Prints a Markdown table: wall time, CPU time (user and system: on a shared machine the wall time
# also holds other work's), peak resident memory (GNU time), and the input's and output's size.
#
#   bench/report.sh CONNCHECK_REPORT TEMPLATE_LOG...
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: bench/report.sh CONNCHECK_REPORT TEMPLATE_LOG..." >&2; exit 64; }
report=$1
shift
templates=("$@")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# COUNT logs into FOLDER.
make_logs() {
  /usr/bin/python3 -I - "$1" "$2" "${templates[@]}" <<'EOF'
import datetime, os, re, sys
folder, count, templates = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
texts = [open(t, encoding="utf-8", errors="surrogateescape").read() for t in templates]
stamp = re.compile(r"^(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)", re.M)
for i in range(count):
    shift = datetime.timedelta(minutes=i)
    moved = stamp.sub(lambda m: (datetime.datetime.strptime(m.group(1), "%Y-%m-%d %H:%M:%S") +
                                 shift).strftime("%Y-%m-%d %H:%M:%S"), texts[i % len(texts)])
    sub = os.path.join(folder, "%03d" % (i // 100))
    os.makedirs(sub, exist_ok=True)
    with open(os.path.join(sub, "log_%05d.txt" % i), "w", encoding="utf-8",
              errors="surrogateescape", newline="") as f:
        f.write(moved)
EOF
}

# One measured run: prints "wall-seconds user-seconds system-seconds kilobytes"; the report's
# output goes to a file.
measure() {
  local status=0
  /usr/bin/time -f "%e %U %S %M" -o "$work/time" "$report" "$@" >"$work/out" 2>"$work/err" ||
    status=$?
  [ "$status" -eq 0 ] || { echo "conncheck-report $* exited $status" >&2; head -5 "$work/err" >&2; exit 1; }
  cat "$work/time"
}

make_logs "$work/1000" 1000
make_logs "$work/10000" 10000
size() { du -sm "$1" | cut -f1; }

echo "| conncheck-report on | logs | input MB | wall s | CPU s | peak MB | output MB |"
echo "|---|---:|---:|---:|---:|---:|---:|"
row() {  # label, count, folder, options...
  local label=$1 count=$2 folder=$3 wall user system kilobytes
  shift 3
  read -r wall user system kilobytes < <(measure "$@" "$folder")
  printf '| %s | %s | %s | %s | %s | %s | %s |\n' "$label" "$count" "$(size "$folder")" "$wall" \
    "$(awk -v u="$user" -v s="$system" 'BEGIN { printf "%.2f", u + s }')" \
    "$((kilobytes / 1024))" "$(awk -v b="$(stat -c %s "$work/out")" 'BEGIN { printf "%.1f", b / 1048576 }')"
}
row "--overview" 1000 "$work/1000" --overview
row "--overview" 10000 "$work/10000" --overview
row "the full report (text)" 1000 "$work/1000"
row "--overview --json" 10000 "$work/10000" --overview --json
