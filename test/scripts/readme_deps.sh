#!/usr/bin/env bash
# The README's quick-loop apt-get line names exactly scripts/deps.sh's QUICK_PACKAGES, in order:
# a package the build needs (CMakeLists.txt's find_package, the public suffix list) is never
# missing from what a new developer installs first.
#
#   readme_deps.sh ROOT
set -euo pipefail
root=$1
# shellcheck source=../../scripts/deps.sh
source "$root/scripts/deps.sh"
expected="apt-get install -y ${QUICK_PACKAGES[*]}"
found=$(grep -o '`apt-get install -y [^`]*`' "$root/README.md" | tr -d '`')
[ -n "$found" ] || { echo "FAILED: README.md has no apt-get install -y line"; exit 1; }
if [ "$found" != "$expected" ]; then
  echo "FAILED: README.md's line differs from scripts/deps.sh's QUICK_PACKAGES:"
  echo "  README:  $found"
  echo "  deps.sh: $expected"
  exit 1
fi
# Every package CMakeLists.txt looks for with find_package is among them.
for need in nlohmann-json3-dev publicsuffix libcurl4-openssl-dev; do
  case " ${QUICK_PACKAGES[*]} " in *" $need "*) ;; *) echo "FAILED: $need missing"; exit 1 ;; esac
done
echo "README.md's apt-get line is scripts/deps.sh's QUICK_PACKAGES"
