#!/usr/bin/env bash
# Runs a Windows program under Wine with a Wine prefix and a Wine server of its own, so that no
# run's files, sockets or namespace leak into another's.
#   WINE_TEMPLATE=PREFIX [WINE_PREFIX_FILES=DIR] [WINE_REGISTRY=FILE.reg] wine_run.sh PROGRAM [ARGUMENT]...
#   WINE_TEMPLATE=PREFIX wine_run.sh --session COMMAND [ARGUMENT]...
# With --session, COMMAND is a Unix command (a suite's ctest) run with the Wine session's settings
# exported and WINE_SESSION naming its prefix: wine_test.sh then runs each test program in this
# session rather than starting one of its own, which costs seconds of Wine's start and end per test.
# The programs of one session share its prefix and server, and each still runs in a process of its
# own.
# Start it inside a private network and mount namespace: the Wine server started here makes the
# program's sockets, so they are in this namespace. The prefix is an overlay on the template
# (wine_prefix.sh), or a copy of it where an overlay cannot be mounted; the files under
# WINE_PREFIX_FILES, if given, are laid over it (drive_c/... for C:\...), and the registry
# values of WINE_REGISTRY, if given, are imported into it before the program starts. Exit status: the
# program's; 128 + the signal's number when SIGTERM, SIGINT or SIGHUP ends the run. However the
# run ends, its Wine server, its Wine processes and its prefix go with it.
set -euo pipefail
session=0
if [ "${1:-}" = --session ]; then
  session=1
  shift
fi
: "${WINE_TEMPLATE:?names the prefix made by wine_prefix.sh}"
scratch=$(mktemp -d)
overlay=0
status=0

finish() {
  local code=$?
  [ "$status" -ne 0 ] || status=$code
  trap - EXIT TERM INT HUP
  # Only this run's server: before WINEPREFIX is set, wineserver would mean the user's own.
  if [ "${WINEPREFIX:-}" = "$scratch/prefix" ]; then
    wineserver -k </dev/null >/dev/null 2>&1 || true
    wineserver -w </dev/null >/dev/null 2>&1 || true
  fi
  if [ "$overlay" -eq 1 ]; then
    umount "$scratch/prefix" 2>/dev/null || umount -l "$scratch/prefix" 2>/dev/null || true
  fi
  rm -rf "$scratch"
  exit "$status"
}
trap finish EXIT
trap 'status=143; exit' TERM
trap 'status=130; exit' INT
trap 'status=129; exit' HUP

mkdir "$scratch/upper" "$scratch/work" "$scratch/prefix"
if mount -t overlay overlay \
  -o "lowerdir=$WINE_TEMPLATE,upperdir=$scratch/upper,workdir=$scratch/work" "$scratch/prefix" \
  2>/dev/null; then
  overlay=1
else
  cp -a "$WINE_TEMPLATE/." "$scratch/prefix"
fi
if [ -n "${WINE_PREFIX_FILES:-}" ]; then
  cp -a "$WINE_PREFIX_FILES/." "$scratch/prefix/"
fi
# Wine's socket and lock in the scratch directory go with the run.
mkdir "$scratch/tmp"
source "$(dirname "$0")/wine_env.sh"
wine_environment "$scratch/prefix" "$scratch/tmp"
# Wine's server and its background programs are started apart from the program's output, so the
# reader of that output sees its end when the program ends.
wineserver -p </dev/null >/dev/null 2>&1
wine cmd /c exit </dev/null >/dev/null 2>&1 || true
if [ -n "${WINE_REGISTRY:-}" ]; then
  # On a loaded machine an import has failed once in many runs, saying nothing: it is tried
  # three times, and what Wine said the last time is shown.
  for attempt in 1 2 3; do
    if said=$(wine reg import "$(winepath -w "$WINE_REGISTRY")" </dev/null 2>&1 | tr -d '\r'); then
      break
    fi
    if [ "$attempt" -eq 3 ]; then
      echo "wine_run: cannot import $WINE_REGISTRY: ${said:-Wine said nothing}" >&2
      exit 70
    fi
    sleep 1
  done
fi
# In the background, so that a signal ends the wait at once; standard input stays the caller's.
if [ "$session" -eq 1 ]; then
  WINE_SESSION=$WINEPREFIX "$@" <&0 &
else
  wine "$@" <&0 &
fi
wait $! || status=$?
exit "$status"
