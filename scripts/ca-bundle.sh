#!/usr/bin/env bash
# Writes the CA bundle the checker ships as cacert.pem to $1 and prints the version of Debian's
# ca-certificates package it comes from (CMake runs this at configure time).
#
# The bundle is the package's public set: the files it installs under
# /usr/share/ca-certificates/mozilla/, as it installed them, concatenated in name order (C
# locale), so its bytes follow from the package's version alone. Not the system's merged bundle
# (/etc/ssl/certs/ca-certificates.crt): that one also holds every root added on this machine (a
# company's, a test's), which would go to every user who gets the package.
set -euo pipefail
out=${1:?usage: ca-bundle.sh OUTPUT}
package=ca-certificates
fail() {
  echo "ca-bundle.sh: $*" >&2
  exit 1
}

status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null) || status=""
[ "$status" = "install ok installed" ] ||
  fail "Debian's $package package is not installed (apt-get install $package): cacert.pem is made from it"
version=$(dpkg-query -W -f='${Version}' "$package")

files=()
while IFS= read -r file; do
  files+=("$file")
done < <(dpkg-query -L "$package" | grep -E '^/usr/share/ca-certificates/mozilla/[^/]+\.crt$' |
  LC_ALL=C sort)
[ ${#files[@]} -gt 0 ] || fail "$package $version lists no certificate under /usr/share/ca-certificates/mozilla/"

# A listed file changed since the package installed it would make a bundle the version does not
# name: each must still have the checksum the package recorded.
sums=$(dpkg-query --control-path "$package" md5sums)
[ -n "$sums" ] && [ -f "$sums" ] || fail "$package $version recorded no checksums of its files"
recorded=$(printf '%s\n' "${files[@]#/}" | awk 'NR == FNR {want[$0]; next} $2 in want' - "$sums")
[ "$(wc -l <<<"$recorded")" -eq ${#files[@]} ] ||
  fail "$package $version recorded no checksum of some of its certificates"
if ! changed=$(cd / && md5sum --quiet --strict -c <<<"$recorded" 2>/dev/null); then
  fail "not as $package $version installed them (apt-get install --reinstall $package):
$(sed -n 's|^\(.*\): FAILED.*|  /\1|p' <<<"$changed")"
fi
for file in "${files[@]}"; do
  # Concatenated as they are: a file without its last line end would join two certificates.
  [ -z "$(tail -c 1 "$file")" ] || fail "$file does not end with a line end"
done

# Written beside its place and moved there, so that a failure leaves no half bundle behind, and
# only when the bytes change.
tmp=$(mktemp "$out.XXXXXX")
trap 'rm -f "$tmp"' EXIT
cat "${files[@]}" >"$tmp"
if cmp -s "$tmp" "$out"; then
  rm -f "$tmp"
else
  chmod 644 "$tmp"
  mv "$tmp" "$out"
fi
echo "$version"
