#!/usr/bin/env bash
# The source's rooms depend one way: a file may include its own room and the rooms below it,
# and no other. app -> download -> log -> shared; report -> log -> shared. Every quoted include
# names its room ("log/log.h"). Prints each include against the grain and fails on any.
#   test/rooms.sh [SRC_DIR]
set -euo pipefail
src=${1:-"$(cd "$(dirname "$0")/.." && pwd)/src"}
declare -A may=(
  [shared]="shared"
  [log]="log shared"
  [download]="download log shared"
  [app]="app download log shared"
  [report]="report log shared"
)
wrong=0
files=0
while IFS= read -r -d '' file; do
  files=$((files + 1))
  room=${file#"$src"/}
  room=${room%%/*}
  if [ -z "${may[$room]+set}" ]; then
    echo "$file: in no room (${!may[*]})"
    wrong=$((wrong + 1))
    continue
  fi
  while IFS=: read -r line included; do
    target=${included%%/*}
    if [ "$target" = "$included" ] || [[ " ${may[$room]} " != *" $target "* ]]; then
      echo "${file#"$src"/}:$line: $room may not include \"$included\" (it may include: ${may[$room]})"
      wrong=$((wrong + 1))
    fi
  done < <(grep -n '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" |
           sed 's/^\([0-9]*\):[^"]*"\([^"]*\)".*/\1:\2/')
done < <(find "$src" -type f \( -name '*.h' -o -name '*.cpp' -o -name '*.c' \) -print0)
[ "$files" -gt 0 ] || { echo "rooms: no source under $src" >&2; exit 1; }
if [ "$wrong" -gt 0 ]; then
  echo "rooms: $wrong include(s) against the grain in $files files" >&2
  exit 1
fi
echo "rooms: $files files, every include within its room or below"
