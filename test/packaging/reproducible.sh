#!/usr/bin/env bash
# Builds the packages twice, from two clean clones of the work tree's commit in two folders of
# different names and depths, with the same library cache, and checks that every file
# scripts/package.sh made is the same, byte for byte: the archives, their .sha256 files and the
# bills of materials. Also checks that neither clone's folder reaches a program, and that the
# script says the packages are unsigned (no certificate is given here).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
clones=("$work/one/conncheck" "$work/second/clone-of-conncheck")

fail() { echo "reproducible: $*" >&2; exit 1; }

for clone in "${clones[@]}"; do
  git clone -q "$root" "$clone"
  echo "--- packaging $(git -C "$clone" rev-parse --short HEAD) in $clone"
  (cd "$clone" && env -u CONNCHECK_SIGN_PFX -u CONNCHECK_DIST bash scripts/package.sh) >"$clone.log" 2>&1 ||
    { tail -n 40 "$clone.log"; fail "scripts/package.sh failed in $clone"; }
  grep -q "^The Windows programs are unsigned" "$clone.log" || fail "the script did not say the packages are unsigned"
  mkdir "$clone.unpacked"
  for zip in "$clone"/dist/*.zip; do unzip -q "$zip" -d "$clone.unpacked"; done
  for tgz in "$clone"/dist/*.tar.gz; do tar -xzf "$tgz" -C "$clone.unpacked"; done
  grep -q "is not signed" "$clone.unpacked"/conncheck-*-windows-x86_64/README.txt ||
    fail "the unsigned package's README.txt does not say it is unsigned"
  for program in "$clone.unpacked"/*/conncheck*; do
    case "$program" in *.txt | *.pem) continue ;; esac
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
