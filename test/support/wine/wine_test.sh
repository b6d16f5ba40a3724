#!/usr/bin/env bash
# Runs a Windows test program under Wine the way CTest starts it (its emulator): in a private
# network and mount namespace with only loopback up, so that nothing it or Wine does reaches
# beyond this machine, with a Wine prefix and Wine server of its own (wine_run.sh). Inside a
# session (wine_run.sh --session, which scripts/test.sh wraps around the Windows suite), the
# program runs in that session's namespace, prefix and server instead: it is already private.
#   WINE_TEMPLATE=PREFIX wine_test.sh PROGRAM [ARGUMENT]...
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
if [ -n "${WINE_SESSION:-}" ] && [ "${WINEPREFIX:-}" = "$WINE_SESSION" ]; then
  exec wine "$@"
fi
exec "$here/../private_net.sh" "$here/wine_run.sh" "$@"
