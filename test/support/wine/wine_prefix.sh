#!/usr/bin/env bash
# Makes the Wine prefix that every run under Wine starts from (wine_run.sh). It says it is
# Windows 10, as the programs expect. Made inside a private network namespace with the runs' Wine
# settings (wine_env.sh), so that nothing reaches out while Wine sets itself up. Where this user
# can make no such namespace, no prefix is made and the runs under Wine are skipped.
#   wine_prefix.sh DIRECTORY
# A prefix costs half a minute and 700 MB, and every build that runs Windows programs needs one:
# it is made once per Wine version and recipe (this script and wine_env.sh), kept under the user's
# cache folder beside the Windows libraries, and DIRECTORY becomes a link to it. The runs only
# read it (each lays an overlay or a copy over it), so builds and runs may share it at once.
# Without a HOME, DIRECTORY is made in place. Later calls with the same directory return at once.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
prefix=$1
# The mark names what the prefix was made with, so a prefix made otherwise is made again.
mark=.complete-win10
[ -f "$prefix/$mark" ] && exit 0
if ! "$here/../private_net.sh" --check; then
  echo "wine_prefix: no Wine prefix made; the runs under Wine are skipped" >&2
  exit 0
fi

# Makes a prefix in the new directory $1.
make_prefix() {
  local made=$1 tmp
  tmp=$(mktemp -d)
  # A subshell, so that Wine's settings and the clean-up stay with this prefix.
  (
    trap 'rm -rf "$tmp"' EXIT
    source "$here/wine_env.sh"
    wine_environment "$made" "$tmp"
    "$here/../private_net.sh" bash -c 'set -e; wineboot --init </dev/null >/dev/null 2>&1
      winecfg -v win10 </dev/null >/dev/null 2>&1; wineserver -w'
  )
  [ -f "$made/system.reg" ] || { echo "wine_prefix: Wine made no prefix in $made" >&2; return 1; }
  # A new prefix says Windows 7 until told otherwise; the programs are made for Windows 10 and 11.
  grep -q '"CurrentMajorVersionNumber"=dword:0000000a' "$made/system.reg" ||
    { echo "wine_prefix: the prefix in $made is not set to Windows 10" >&2; return 1; }
  touch "$made/$mark"
}

rm -rf "$prefix"
mkdir -p "$(dirname "$prefix")"
if [ -z "${HOME:-}" ]; then
  make_prefix "$prefix"
  exit 0
fi
wine_version=$(dpkg-query -W -f='${Version}' wine64 2>/dev/null || wine --version)
key=$(cat "$here/wine_prefix.sh" "$here/wine_env.sh" - <<<"$wine_version" | sha256sum | cut -c1-16)
cache=${XDG_CACHE_HOME:-$HOME/.cache}/conncheck
kept=$cache/wine-prefix-$key
if [ ! -f "$kept/$mark" ]; then
  mkdir -p "$cache"
  # Made aside and renamed into place, so that a build beside this one never sees half a prefix;
  # of two made at once, the one renamed first is kept.
  new=$(mktemp -d "$kept.new.XXXXXX")
  make_prefix "$new/prefix" || { rm -rf "$new"; exit 1; }
  mv -T "$new/prefix" "$kept" 2>/dev/null || true
  rm -rf "$new"
  # A prefix is renamed into place whole: one without its mark was damaged after.
  [ -f "$kept/$mark" ] || { echo "wine_prefix: $kept is no whole prefix: remove it to make it again" >&2; exit 1; }
fi
ln -s "$kept" "$prefix"
