#!/usr/bin/env bash
# Runs a Windows program under Wine with a Wine prefix and a Wine server of its own, so that no
# run's files, sockets or namespace leak into another's.
#   WINE_TEMPLATE=PREFIX [WINE_PREFIX_FILES=DIR] wine_run.sh PROGRAM [ARGUMENT]...
# Start it inside a private network and mount namespace: the Wine server started here makes the
# program's sockets, so they are in this namespace. The prefix is an overlay on the template
# (wine_prefix.sh), or a copy of it where an overlay cannot be mounted; the files under
# WINE_PREFIX_FILES, if given, are laid over it (drive_c/... for C:\...). Exit status: the
# program's.
set -euo pipefail
: "${WINE_TEMPLATE:?names the prefix made by wine_prefix.sh}"
scratch=$(mktemp -d)
mkdir "$scratch/upper" "$scratch/work" "$scratch/prefix"
overlay=0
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
export WINEPREFIX=$scratch/prefix WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"
# Wine's server and its background programs are started apart from the program's output, so the
# reader of that output sees its end when the program ends.
wineserver -p </dev/null >/dev/null 2>&1
wine cmd /c exit </dev/null >/dev/null 2>&1 || true
status=0
wine "$@" || status=$?
wineserver -k </dev/null >/dev/null 2>&1 || true
wineserver -w </dev/null >/dev/null 2>&1 || true
[ "$overlay" -eq 1 ] && umount "$scratch/prefix"
rm -rf "$scratch"
exit "$status"
