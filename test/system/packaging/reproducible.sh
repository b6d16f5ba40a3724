#!/usr/bin/env bash
# Builds the packages twice, from two clean clones of the work tree's commit in two folders of
# different names and depths, with the same library cache, and checks that every file
# scripts/package.sh made is the same, byte for byte: the archives, their .sha256 files and the
# bills of materials. Also checks that neither clone's folder reaches a program, and that the
# script says the packages are unsigned (no certificate is given here).
# Given a folder of signed packages of the same commit ($1), also checks that their Windows
# programs, with the signature removed, are the unsigned build's.
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
signed=${1:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
clones=("$work/one/conncheck" "$work/second/clone-of-conncheck")

fail() { echo "reproducible: $*" >&2; exit 1; }

# One commit for both clones, though a commit may land in the work tree while the first builds.
head=$(git -C "$root" rev-parse HEAD)
for clone in "${clones[@]}"; do
  git clone -q "$root" "$clone"
  git -C "$clone" checkout -q --detach "$head"
  echo "--- packaging $(git -C "$clone" rev-parse --short HEAD) in $clone"
  (cd "$clone" && env -u CONNCHECK_SIGN_PFX -u CONNCHECK_DIST bash scripts/package.sh) >"$clone.log" 2>&1 ||
    { tail -n 40 "$clone.log"; fail "scripts/package.sh failed in $clone"; }
  grep -q "^The Windows programs are unsigned" "$clone.log" || fail "the script did not say the packages are unsigned"
  mkdir "$clone.unpacked"
  for zip in "$clone"/dist/*.zip; do unzip -q "$zip" -d "$clone.unpacked"; done
  for tgz in "$clone"/dist/*.tar.gz; do tar -xzf "$tgz" -C "$clone.unpacked"; done
  grep -q "is not signed" "$clone.unpacked"/conncheck-[0-9]*-windows-x86_64/README.txt ||
    fail "the unsigned package's README.txt does not say it is unsigned"
  for program in "$clone.unpacked"/*/conncheck*; do
    ! grep -a -q -F "$clone" "$program" || fail "$program names the folder it was built in"
  done
done

one=${clones[0]}/dist two=${clones[1]}/dist
[ "$(ls "$one")" = "$(ls "$two")" ] || fail "the two builds made different files: $(ls "$one") / $(ls "$two")"
count=0 differ=0
for file in $(ls "$one"); do
  count=$((count + 1))
  if ! cmp -s "$one/$file" "$two/$file"; then
    differ=$((differ + 1))
    echo "differs: $file" >&2
  fi
done
[ "$count" -ge 12 ] || fail "expected 4 packages, each with its .sha256 and bill of materials; found $count files"
if [ "$differ" -gt 0 ]; then
  # Say which unpacked files differ, and where.
  (cd "${clones[0]}.unpacked" && find . -type f) | while read -r file; do
    cmp "${clones[0]}.unpacked/$file" "${clones[1]}.unpacked/$file" >&2 || true
  done
  fail "$differ of $count files differ"
fi
echo "reproducible: all $count files are the same in both builds"

if [ -n "$signed" ]; then
  commit=$(git -C "${clones[0]}" rev-parse HEAD)
  built=$(jq -r '.metadata.component.properties[] | select(.name == "conncheck:commit") | .value' \
    "$signed"/conncheck-[0-9]*-windows-x86_64.cdx.json)
  if [ "$built" != "$commit" ]; then
    echo "reproducible: the signed packages are of $built, not of the clean commit $commit: not compared"
    exit 0
  fi
  mkdir "$work/signed"
  compared=0
  for zip in "$signed"/*-windows-x86_64.zip; do
    unzip -q "$zip" -d "$work/signed"
  done
  for exe in "$work"/signed/*/*.exe; do
    osslsigncode remove-signature -in "$exe" -out "$exe.unsigned" >/dev/null
    unsigned="${clones[0]}.unpacked/${exe#"$work/signed/"}"
    ! cmp -s "$exe" "$unsigned" || fail "$exe is not signed"
    cmp "$exe.unsigned" "$unsigned" || fail "$exe without its signature is not the unsigned build's"
    compared=$((compared + 1))
  done
  [ "$compared" -eq 2 ] || fail "expected 2 signed programs, found $compared"
  echo "reproducible: both signed Windows programs, their signatures removed, are the unsigned build's"
fi
