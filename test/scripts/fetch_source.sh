#!/usr/bin/env bash
# scripts/deps.sh's fetch_source takes Debian's newest source of a library or nothing: where the
# newest cannot be fetched it stops, naming that version, and tries no older one; only
# CONNCHECK_OLDER_SOURCES=yes lets it go on to older ones. Run in a private network namespace,
# where no source can be fetched: the real apt, with the machine's own deb-src entry.
# Exit status 77: no deb-src entry, or no private network namespace can be made here.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
if [ -z "${FETCH_SOURCE_OFFLINE:-}" ]; then
  "$root/test/support/private_net.sh" --check 2>/dev/null || { echo "fetch_source: no private network here"; exit 77; }
  exec "$root/test/support/private_net.sh" env FETCH_SOURCE_OFFLINE=1 bash "$0" "$@" </dev/null
fi
if ! apt-cache showsrc curl 2>/dev/null | grep '^Version:' >/dev/null; then
  echo "fetch_source: no deb-src entry: not tried"
  exit 77
fi
source "$root/test/scripts/checks.sh"
# Offline, apt's retries of a download only wait (seven seconds an attempt): each version is asked
# for once. The machine's own configuration still holds: APT_CONFIG stands in for apt.conf alone.
{
  [ ! -f /etc/apt/apt.conf ] || cat /etc/apt/apt.conf
  printf '\nAcquire::Retries "0";\n'
} >"$work/apt.conf"
export APT_CONFIG=$work/apt.conf
fetch() {
  bash -c "set -euo pipefail; root='$root'; source '$root/scripts/deps.sh'; work='$work'; log='$work/log';
    fetch_source curl" 2>&1
}
newest=$(bash -c "source '$root/scripts/deps.sh'; offered curl" | awk 'NR == 1')
versions=$(bash -c "source '$root/scripts/deps.sh'; offered curl" | wc -l)

status=0
said=$(unset CONNCHECK_OLDER_SOURCES; fetch) || status=$?
[ "$status" -ne 0 ] || fail "fetch_source succeeded offline: $said"
grep -qF "curl $newest, the newest apt offers, cannot be fetched" <<<"$said" ||
  fail "fetch_source did not name the newest version ($newest): $said"
! grep -q "trying an older one" <<<"$said" || fail "fetch_source tried an older version: $said"
[ ! -s "$work/versions.txt" ] || fail "fetch_source recorded a version: $(cat "$work/versions.txt")"

# The control: allowed, it tries every older version before it gives up.
status=0
said=$(CONNCHECK_OLDER_SOURCES=yes fetch) || status=$?
[ "$status" -ne 0 ] && grep -q "no source of curl could be fetched" <<<"$said" ||
  fail "with CONNCHECK_OLDER_SOURCES=yes, fetch_source did not end with every version tried: $said"
[ "$(grep -c "trying an older one" <<<"$said")" -eq "$versions" ] ||
  fail "with CONNCHECK_OLDER_SOURCES=yes, fetch_source did not try all $versions versions: $said"

if [ "$failures" -gt 0 ]; then
  echo "fetch_source: $failures check(s) failed" >&2
  exit 1
fi
echo "fetch_source: offline, it names curl $newest and takes no older one unless allowed"
