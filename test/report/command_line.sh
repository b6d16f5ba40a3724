#!/usr/bin/env bash
# conncheck-report's command line and a folder of logs with what a desk's folder holds besides:
#
#   command_line.sh CONNCHECK_REPORT LOG
#
# --help and --version exit 0; an unknown option is refused with the usage and 64, never read as
# the file of that name, which `--` makes readable; a folder is read as the files in it that start
# as a log does, whatever their names (renamed, other extensions, UTF-16 in either byte order,
# CR LF), in name order, the other files counted in one line, and a folder with no log is exit 1
# saying why; a symbolic link loop, a link out of the folder and a link to a folder each get a
# line while the rest is read; the same run in two files counts once;
# a file the desk's user may not read and a folder it may not list get a line with the system's
# reason while the rest is read (as root, the report runs as nobody); a log a writer appends to
# while it is read is shown as it was when opened, with a line, and one a writer cuts and writes
# again is refused with a line, the other files read; only regular files are read, never waited
# for: a FIFO or a link named as an argument is refused with a line at once, and so is a log
# replaced by a FIFO after its folder was listed; --overview's memory does not grow with the
# number of logs.
set -euo pipefail
report=$(realpath "$1")
log=$(realpath "$2")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAILED: $*"
  failures=$((failures + 1))
}
# Runs the report in $work; its status in $status, its output and errors in $work/out and
# $work/err.
run() {
  status=0
  (cd "$work" && exec "$report" "$@") >"$work/out" 2>"$work/err" || status=$?
}
has() { grep -qF -- "$2" "$work/$1"; }

run --help
[ "$status" -eq 0 ] || fail "--help exits $status"
for option in --json --html --overview --csv --compare --help --version -- ; do
  grep -qE -- "^  $option( |$)" "$work/out" || fail "--help does not list $option"
done
run --version
[ "$status" -eq 0 ] && grep -qE '^conncheck-report [0-9]+\.[0-9]+\.[0-9]+$' "$work/out" ||
  fail "--version: $status $(cat "$work/out")"

cp "$log" "$work/--bogus"
run --bogus
[ "$status" -eq 64 ] || fail "an unknown option exits $status, not 64"
has err "unknown option --bogus" && has err "usage: conncheck-report" ||
  fail "an unknown option is not named with the usage: $(cat "$work/err")"
[ ! -s "$work/out" ] || fail "an unknown option was read as a file"
run -- --bogus
[ "$status" -eq 0 ] && has out "--bogus: run started" || fail "-- does not end the options: $status"
run --html
[ "$status" -eq 64 ] || fail "--html without its file exits $status"

# A desk's folder: two logs (one the other's run again), a file that is no log, a link loop, a
# link out of the folder and one to a folder, a FIFO named as a log, and files of other names.
desk="$work/desk"
mkdir -p "$desk/b/c" "$desk/a"
cp "$log" "$desk/b/log_2.txt"
cp "$log" "$desk/a/log_1.txt"
sed '1s/03:21:17/03:21:18/' "$log" >"$desk/b/c/log_3.txt"  # another run: a second later
printf 'shopping list\n' >"$desk/log_notes.txt"
ln -s .. "$desk/b/loop"
ln -s "$desk" "$desk/a/folder"
ln -s "$log" "$desk/a/log_outside.txt"
ln -s b/log_2.txt "$desk/log_inside.txt"
mkfifo "$desk/log_fifo.txt"
for i in $(seq 1 2000); do : >"$desk/b/notes_$i.txt"; done
run --overview "$desk"
[ "$status" -eq 1 ] || fail "links not followed: exit $status"
has err "b/loop: a link to a folder, not followed" || fail "the loop has no line"
has err "a/folder: a link to a folder, not followed" || fail "the link to a folder has no line"
has err "a/log_outside.txt: a link out of the folder, not followed" ||
  fail "the link out of the folder has no line"
has err "2002 files are not conncheck logs, left out" ||
  fail "the other files and the FIFO are not counted: $(cat "$work/err")"
! has err "log_notes.txt" || fail "a file that is no log is named: $(grep log_notes "$work/err")"
has err "b/log_2.txt: the run started 2026-12-16 03:21:17 is the one in a/log_1.txt, counted once" ||
  fail "the same run twice has no line: $(cat "$work/err")"
has out "Overview: 2 runs in 4 logs, 3 files not read, 2 runs sent twice counted once" ||
  fail "the overview's counts: $(head -1 "$work/out")"
# Name order: a/, b/, b/c/, then the link inside the folder (read, as it stays inside).
order=$(grep -oE '^  (a/log_1|b/c/log_3)\.txt' "$work/out" | tr -d ' ' | paste -sd,)
[ "$order" = "a/log_1.txt,b/c/log_3.txt" ] || fail "the runs' lines: $order"
has err "log_inside.txt: the run started" || fail "the link inside the folder was not read"

# Logs as a desk gets them: renamed, with another extension or none, saved by Notepad as UTF-16
# in either byte order (with its byte-order mark), with CR LF line ends; a text file that is no
# log; each log another run (a second apart), so that each counts.
kept="$work/kept"
mkdir -p "$kept/ticket 4711"
sed '1s/03:21:17/03:21:21/' "$log" >"$kept/ticket 4711/conncheck.LOG"
sed '1s/03:21:17/03:21:22/' "$log" >"$kept/attachment"
sed '1s/03:21:17/03:21:23/' "$log" | python3 -c 'import sys; sys.stdout.buffer.write(b"\xff\xfe" + sys.stdin.buffer.read().decode("utf-8").encode("utf-16-le"))' >"$kept/notepad-le.txt"
sed '1s/03:21:17/03:21:24/' "$log" | python3 -c 'import sys; sys.stdout.buffer.write(b"\xfe\xff" + sys.stdin.buffer.read().decode("utf-8").encode("utf-16-be"))' >"$kept/notepad-be.txt"
sed '1s/03:21:17/03:21:25/; s/$/\r/' "$log" >"$kept/windows.txt"
printf 'the customer says it worked yesterday\n' >"$kept/ticket 4711/notes.txt"
run --overview "$kept"
[ "$status" -eq 0 ] || fail "a folder of kept logs: exit $status: $(cat "$work/err")"
has out "Overview: 5 runs in 5 logs" || fail "kept logs not all found: $(head -3 "$work/out")"
has err "kept: 1 file is not a conncheck log, left out" ||
  fail "the file that is no log is not counted: $(cat "$work/err")"
# The same log in each encoding reads as the same run.
run --overview "$kept/notepad-le.txt" "$kept/notepad-be.txt" "$kept/windows.txt"
[ "$status" -eq 0 ] && has out "Overview: 3 runs in 3 logs" ||
  fail "UTF-16 and CR LF named logs: $status $(cat "$work/err")"
python3 -c 'import sys; sys.stdout.buffer.write(b"\xff\xfe" + open(sys.argv[1], "rb").read().decode("utf-8").encode("utf-16-le"))' "$log" >"$work/same.txt"
run --overview "$log" "$work/same.txt"
has err "same.txt: the run started 2026-12-16 03:21:17 is the one in" ||
  fail "a UTF-16 copy is not the same run: $(cat "$work/err")"
# A folder with no log: exit 1, saying why.
mkdir -p "$work/none"
printf 'not a log\n' >"$work/none/a.txt"
run "$work/none"
[ "$status" -eq 1 ] && has err "none: no conncheck log in it (its one file is not one)" ||
  fail "a folder with no log: $status $(cat "$work/err")"

# CSV: a BOM, the header, one row per run.
run --overview --csv "$work/runs.csv" "$desk"
[ "$(head -c 3 "$work/runs.csv" | od -An -tx1 | tr -d ' ')" = "efbbbf" ] || fail "no BOM"
[ "$(grep -c $'\r$' "$work/runs.csv")" -eq 3 ] || fail "the CSV's rows: $(cat "$work/runs.csv")"

# Named as arguments, a FIFO (whose open would wait for a writer) and a link: each refused with
# its line, at once, and the log beside them read. Each run has 10 s; a hang fails.
mkfifo "$work/log_fifo.txt"
ln -s "$log" "$work/log_link.txt"
status=0
(cd "$work" && exec timeout 10 "$report" --overview log_fifo.txt log_link.txt "$log") \
  >"$work/out" 2>"$work/err" || status=$?
[ "$status" -eq 1 ] || fail "a FIFO and a link as arguments: exit $status (124: it hung)"
has err "log_fifo.txt: not a regular file (a FIFO, a pipe, a device or a folder), not read" ||
  fail "the FIFO as an argument has no line: $(cat "$work/err")"
has err "log_link.txt: a link, not followed" ||
  fail "the link as an argument has no line: $(cat "$work/err")"
has out "Overview: 1 run in 1 log, 2 files not read" ||
  fail "a FIFO and a link as arguments: $(head -1 "$work/out")"

# A log replaced by a FIFO after its folder was listed: a writer swaps a FIFO and a log at the
# name read last, after 300 others, while the report is run until it meets the FIFO (40 runs at
# most, each given 10 s; the writer bounded to 60 s and stopped by its own id). No run may hang.
swapped="$work/swapped"
mkdir "$swapped"
/usr/bin/python3 -I - "$swapped" "$log" <<'EOF2'
import datetime, os, sys
folder, log = sys.argv[1], open(sys.argv[2], "rb").read()
first, rest = log.split(b"\n", 1)
for i in range(300):
    stamp = (datetime.datetime(2026, 2, 1) + datetime.timedelta(seconds=i)).strftime(
        "%Y-%m-%d %H:%M:%S").encode()
    with open(os.path.join(folder, "log_%05d.txt" % i), "wb") as f:
        f.write(stamp + first[19:] + b"\n" + rest)
EOF2
(
  end=$((SECONDS + 60))
  while [ "$SECONDS" -lt "$end" ]; do
    # Made beside the folder, not in it: every regular file in a folder is read.
    mkfifo "$work/.fifo" && mv -f "$work/.fifo" "$swapped/log_z.txt"
    sleep 0.01
    cp "$log" "$work/.log" && mv -f "$work/.log" "$swapped/log_z.txt"
    sleep 0.01
  done
) 2>/dev/null &
writer=$!
met=""
for i in $(seq 1 40); do
  status=0
  timeout 10 "$report" --overview "$swapped" >"$work/out" 2>"$work/err" || status=$?
  if [ "$status" -eq 124 ]; then
    fail "a log replaced by a FIFO after the listing: the report hung in run $i"
    break
  fi
  if has err "log_z.txt: not a regular file (a FIFO, a pipe, a device or a folder), not read"; then
    met=$i
    break
  fi
done
kill "$writer" 2>/dev/null || true
wait "$writer" 2>/dev/null || true
writer=""
if [ -n "$met" ]; then
  echo "a log replaced by a FIFO after the listing: refused in run $met"
  [ "$status" -eq 1 ] || fail "a log replaced by a FIFO after the listing: exit $status"
  has out "Overview: 300 runs in 300 logs, 1 file not read" ||
    fail "the logs beside the FIFO: $(head -1 "$work/out"); said: $(tr "\n" " " <"$work/err")"
elif [ "$status" -ne 124 ]; then
  fail "a log replaced by a FIFO after the listing: never met in 40 runs"
fi

# A file and a folder the desk's user may not read, in a folder it may. Tests run as root, who
# reads everything: the report then runs as nobody, from a copy of its own where nobody reaches it.
as_user=()
reason=""
if [ "$(id -u)" -eq 0 ]; then
  if command -v setpriv >/dev/null 2>&1 && id nobody >/dev/null 2>&1; then
    as_user=(setpriv --reuid=nobody --regid="$(id -g nobody)" --clear-groups --)
  else
    reason="root, and no setpriv or no user nobody to run the report as"
  fi
fi
if [ -n "$reason" ]; then
  echo "an unreadable file: not tested ($reason)"
else
  chmod 711 "$work"  # nobody passes through to the folder and the program, and sees nothing else
  shared="$work/shared"
  mkdir -p "$shared/locked" "$shared/site"
  cp "$log" "$shared/site/log_1.txt"
  sed '1s/03:21:17/03:21:19/' "$log" >"$shared/site/log_2.txt"
  cp "$log" "$shared/log_private.txt"
  cp "$log" "$shared/locked/log_3.txt"
  install -m 755 "$report" "$work/conncheck-report"
  chmod -R a+rX "$shared"
  chmod 000 "$shared/log_private.txt" "$shared/locked"  # not even for their owner
  status=0
  (cd "$shared" && exec "${as_user[@]}" "$work/conncheck-report" --overview "$shared") \
    >"$work/out" 2>"$work/err" || status=$?
  [ "$status" -eq 1 ] || fail "an unreadable file: exit $status"
  has err "log_private.txt: cannot be read (Permission denied)" ||
    fail "the unreadable file has no line with its reason: $(cat "$work/err")"
  has err "locked: cannot be read (Permission denied)" ||
    fail "the folder that cannot be listed has no line: $(cat "$work/err")"
  has out "Overview: 2 runs in 2 logs, 2 files not read" ||
    fail "the readable logs are not all read: $(head -1 "$work/out")"
  has out "  log_private.txt: cannot be read (Permission denied)" ||
    fail "the unreadable file is not under \"Not read\": $(cat "$work/out")"
  chmod 700 "$work" "$shared/locked"
fi

# A log that changes while it is read. The writers are loops in the background, each bounded
# (20 s at most), and stopped by their own process id; the report is run until it meets the
# writer mid-read, 40 times at most. The log is padded to 4 MB with lines the reader leaves out,
# so that a read lasts long enough for a writer to act in it.
changing="$work/changing"
mkdir "$changing"
sed '1s/03:21:17/03:21:20/' "$log" >"$changing/log_a.txt"  # a run of its own
{
  cat "$log"
  for _ in $(seq 1 2000); do printf '%02000d\n' 0; done
} >"$work/big.txt"
writer=""
stop_writer() {
  [ -z "$writer" ] || { kill "$writer" 2>/dev/null || true; wait "$writer" 2>/dev/null || true; }
  writer=""
}
trap 'stop_writer; rm -rf "$work"' EXIT
# Runs the report on the folder until its errors hold TEXT; sets `tries` to how many runs that
# took, or to nothing. Every run must show log_a.txt's run and the file being written to's, or refuse the
# latter with one of the lines a changing file may get.
until_seen() {
  local text=$1 i
  tries=""
  for i in $(seq 1 40); do
    run --overview "$changing"
    if ! has out "  log_a.txt  "; then
      fail "the file beside the changing one was not read: $(cat "$work/out" "$work/err")"
      return
    fi
    if has err "$text"; then
      tries=$i
      return
    fi
  done
}
# Appended to, as the checker appends to its log: shown as it was when opened, exit status 0.
cp "$work/big.txt" "$changing/log_b.txt"
(
  end=$((SECONDS + 20))
  while [ "$SECONDS" -lt "$end" ]; do printf 'a line added\n' >>"$changing/log_b.txt"; done
) &
writer=$!
until_seen "log_b.txt: grew while it was read; shown as it was when opened, its first "
stop_writer
if [ -z "$tries" ]; then
  fail "a log appended to while it was read never had its line in 40 runs"
else
  echo "a log appended to while it was read: seen in run $tries"
  [ "$status" -eq 0 ] || fail "a log appended to while it was read: exit $status"
  has out "Overview: 2 runs in 2 logs" || fail "the growing log's run: $(head -1 "$work/out")"
fi
# Cut to nothing and written again, over and over: refused with its line, exit status 1.
rm "$changing/log_b.txt"
(
  end=$((SECONDS + 20))
  while [ "$SECONDS" -lt "$end" ]; do
    : >"$changing/log_b.txt"
    cat "$work/big.txt" >>"$changing/log_b.txt"
  done
) &
writer=$!
until_seen "log_b.txt: became shorter while it was read ("
stop_writer
if [ -z "$tries" ]; then
  fail "a log cut while it was read never had its line in 40 runs"
else
  echo "a log cut while it was read: seen in run $tries"
  [ "$status" -eq 1 ] || fail "a log cut while it was read: exit $status"
  has err " read): not shown; read it again when nothing writes to it" ||
    fail "the cut log's line: $(cat "$work/err")"
  has out "Overview: 1 run in 1 log, 1 file not read" ||
    fail "the cut log is counted as read: $(head -1 "$work/out")"
fi

# --overview keeps a run's summary and drops the run, and the full report holds one log at a
# time: ten times the logs take little more memory (the summaries, a few hundred bytes a run),
# where a single larger log does. Not under a
# sanitizer, whose runtime keeps freed memory back (AddressSanitizer's quarantine) or shadows it:
# the plain build holds this.
# The whole list read first: grep -q leaving early would end ldd with SIGPIPE, which pipefail
# takes for the pipeline's failure.
linked=$(ldd "$report" 2>/dev/null || true)
if grep -qE 'lib(asan|tsan|ubsan)' <<<"$linked"; then
  echo "memory at two sizes: not measured, $report is built with a sanitizer"
elif [ -x /usr/bin/time ]; then
  copies() {  # COUNT logs into FOLDER, each its own run: the first line's time moved on
    /usr/bin/python3 -I - "$1" "$2" "$log" <<'EOF2'
import datetime, os, sys
folder, count, log = sys.argv[1], int(sys.argv[2]), open(sys.argv[3], "rb").read()
first, rest = log.split(b"\n", 1)
os.makedirs(folder)
start = datetime.datetime(2026, 1, 1)
for i in range(count):
    stamp = (start + datetime.timedelta(seconds=i)).strftime("%Y-%m-%d %H:%M:%S").encode()
    with open(os.path.join(folder, "log_%05d.txt" % i), "wb") as f:
        f.write(stamp + first[19:] + b"\n" + rest)
EOF2
  }
  peak() {  # the peak resident kilobytes of conncheck-report with these arguments
    /usr/bin/time -f "%M" -o "$work/peak" "$report" "$@" >/dev/null 2>&1 || true
    cat "$work/peak"
  }
  copies "$work/few" 300
  copies "$work/many" 3000
  few=$(peak --overview "$work/few")
  many=$(peak --overview "$work/many")
  [ "$many" -lt $((few + 8192)) ] ||
    fail "--overview on 3,000 logs takes $many kB, on 300 $few kB: it grows with the logs"
  # The full report holds one log's view at a time, written as it is made: no more either.
  full_few=$(peak "$work/few")
  full=$(peak "$work/many")
  [ "$full" -lt $((full_few + 8192)) ] ||
    fail "the full report on 3,000 logs takes $full kB, on 300 $full_few kB: it grows with the logs"
  # The control: one log of 20,000 checks, whose view is held whole, takes more than 3,000 small
  # logs.
  /usr/bin/python3 -I - "$log" "$work/log_wide.txt" <<'EOF2'
import sys
log = open(sys.argv[1], "rb").read()
stamp = log[:19]
with open(sys.argv[2], "wb") as f:
    f.write(log.split(b"\n", 1)[0] + b"\n")
    for i in range(20000):
        name = b"https://c%d.example/" % i
        f.write(stamp + b"+++ " + name + b" " + b"*" * 52 + b"\n" + stamp + name + b" - failed\n\n")
EOF2
  big=$(peak "$work/log_wide.txt")
  [ "$big" -gt $((full + 8192)) ] ||
    fail "the control: the full report on one log of 20,000 checks takes $big kB, on 3,000 small logs $full kB"
  grep -q "Overview: 3000 runs in 3000 logs" <("$report" --overview "$work/many") ||
    fail "--overview on 3,000 logs does not count them all"
fi

if [ "$failures" -gt 0 ]; then
  echo "$failures checks failed"
  exit 1
fi
echo "all checks hold"
