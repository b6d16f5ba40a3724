#!/usr/bin/env bash
# Remakes docs/report.png, the picture of conncheck-report's page in docs/report.md, from a real run
# of the checker in the simulated internet the tests use: every host served on loopback with a
# certificate from a throwaway authority, one host that holds its first byte 2 s, every byte
# held 20 ms by a relay, one name that does not resolve and one address that refuses; cacert.pem
# is the shipped bundle with that authority in front, so that its load shows in the TLS phase as
# a user's does. Prints the run's text summary. Needs root (a private network namespace) and
# chromium. CONNCHECK_SCREENSHOT_BUILD names another build folder (build/screenshot).
#
# With --overview it remakes docs/report-overview.png instead: the page of a folder of four such
# runs (that one twice, one with every host served, one with the maker's hosts unreachable), read
# as a desk reads a folder, its overview at the top; it prints the text's overview.
set -euo pipefail
overview=0
case "${1:-}" in
  --overview) overview=1 ;;
  "") ;;
  *) echo "usage: report-screenshot.sh [--overview]" >&2; exit 64 ;;
esac
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/deps.sh"
require_packages "${TEST_PACKAGES[@]}" openssl
[ "$(id -u)" -eq 0 ] || { echo "report-screenshot: needs root for the simulated internet" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
build="${CONNCHECK_SCREENSHOT_BUILD:-$root/build/screenshot}"
log="$work/build.log"
step cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release
step cmake --build "$build" -j "$JOBS" --target conncheck conncheck-report simnet

# The hosts the checker asks for, as the program's own list names them.
mapfile -t hosts < <("$build/test/simnet" --hosts)
[ "${#hosts[@]}" -gt 0 ] || { echo "report-screenshot: simnet named no hosts" >&2; exit 1; }
san=$(printf 'DNS:%s,' "${hosts[@]}")
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=conncheck screenshot CA" \
  -keyout "$work/ca.key" -out "$work/ca.pem" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -subj "/CN=${hosts[0]}" -keyout "$work/server.key" \
  -out "$work/server.csr" 2>/dev/null
openssl x509 -req -in "$work/server.csr" -CA "$work/ca.pem" -CAkey "$work/ca.key" -days 2 \
  -extfile <(echo "subjectAltName=${san%,}") -out "$work/server.pem" 2>/dev/null

mkdir "$work/bin"
cp "$build/conncheck" "$work/bin/"
cat "$work/ca.pem" "$build/cacert.pem" >"$work/bin/cacert.pem"
# One run in the simulated internet, into the folder $2: "red" (one name that does not resolve,
# one address that refuses), "green" (every host served) or "makers" (the maker's hosts refuse).
run_once() {
  local kind=$1 into=$2 host
  local args=(--http 127.0.0.1:80 --https "127.0.0.1:443:$work/server.pem:$work/server.key"
    --body-bytes 20000 --delay api.corvane.com=2000 --relay-delay-ms 20)
  for host in "${hosts[@]}"; do
    case $kind:$host in
      red:backup1.corvane.com) ;;                                    # does not resolve
      red:www.corvane.net) args+=(--host "$host=127.0.0.3") ;;       # nothing listens there
      makers:*corvane*) args+=(--host "$host=127.0.0.3") ;;
      *) args+=(--host "$host=127.0.0.1") ;;
    esac
  done
  rm -f "$work/bin"/log_*.txt
  (cd "$work/bin" && "$build/test/simnet" "${args[@]}" -- ./conncheck </dev/null >/dev/null)
  mkdir -p "$into"
  local run_log
  run_log=$(ls "$work/bin"/log_*.txt)
  cp "$run_log" "$into/$(basename "$run_log")"
  echo "$into/$(basename "$run_log")"
}

shoot() {  # the page $1 into the picture $2
  unshare --net -- chromium --headless --no-sandbox --disable-gpu --hide-scrollbars \
    --user-data-dir="$work/profile" --window-size=1100,1800 \
    --screenshot="$2" "file://$1" >/dev/null 2>&1
  echo "Wrote ${2#"$root/"}"
}

if [ "$overview" -eq 1 ]; then
  run_once red "$work/logs/office-a" >/dev/null
  run_once green "$work/logs/office-a" >/dev/null
  run_once makers "$work/logs/office-b" >/dev/null
  run_once red "$work/logs/office-c" >/dev/null
  (cd "$work" && "$build/conncheck-report" --html "$work/report.html" logs >"$work/report.txt")
  sed -n '/^$/q;p' "$work/report.txt"
  shoot "$work/report.html" "$root/docs/report-overview.png"
  exit 0
fi
run_log=$(run_once red "$work")
(cd "$work" && "$build/conncheck-report" --html "$work/report.html" "$(basename "$run_log")")
shoot "$work/report.html" "$root/docs/report.png"
