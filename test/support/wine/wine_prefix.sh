#!/usr/bin/env bash
# Makes the Wine prefix that every run under Wine starts from (wine_run.sh), once: later calls
# with the same directory return at once. It says it is Windows 10, as the programs expect. Made
# inside a private network namespace with the runs' Wine settings (wine_env.sh), so that nothing
# reaches out while Wine sets itself up. Where this user can make no such namespace, no prefix is
# made and the runs under Wine are skipped.
#   wine_prefix.sh DIRECTORY
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
prefix=$1
# The mark names what the prefix was made with, so a prefix made otherwise is made again.
complete="$prefix/.complete-win10"
[ -f "$complete" ] && exit 0
if ! "$here/../private_net.sh" --check; then
  echo "wine_prefix: no Wine prefix made; the runs under Wine are skipped" >&2
  exit 0
fi
rm -rf "$prefix"
mkdir -p "$(dirname "$prefix")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
source "$here/wine_env.sh"
wine_environment "$prefix" "$tmp"
"$here/../private_net.sh" bash -c 'wineboot --init </dev/null >/dev/null 2>&1
    winecfg -v win10 </dev/null >/dev/null 2>&1; wineserver -w'
[ -f "$prefix/system.reg" ] || { echo "wine_prefix: Wine made no prefix in $prefix" >&2; exit 1; }
# A new prefix says Windows 7 until told otherwise; the programs are made for Windows 10 and 11.
grep -q '"CurrentMajorVersionNumber"=dword:0000000a' "$prefix/system.reg" ||
  { echo "wine_prefix: the prefix in $prefix is not set to Windows 10" >&2; exit 1; }
touch "$complete"
