#!/usr/bin/env bash
# A run of scripts/package.sh that fails late, signing the Windows programs after both builds,
# must leave its folder as it was: no fresh Linux package beside an earlier run's Windows zip, no
# file rewritten or removed, nothing of its own left behind. The failure is a real one: a valid
# throwaway signing identity, and a time-stamp service at a loopback port where nothing listens.
# The run happens in a private network where only loopback is up
# (test/support/private_net.sh), so nothing it sends leaves the machine. It reuses the package
# builds of the work tree.
#   failed_run.sh EARLIER    EARLIER: the folder of an earlier run's packages, whose file names
#                            the folder is seeded with
# Exit status 77: no private network can be made here, so the run was not tried.
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
earlier=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

fail() { echo "failed_run: $*" >&2; exit 1; }

"$root/test/support/private_net.sh" --check || exit 77

# The earlier run's names, each holding bytes that no run makes, so that a file rewritten shows
# even where a new run would make the same bytes; and a package of another version.
dist=$work/dist
mkdir "$dist"
seeded=0
for file in "$earlier"/conncheck-*; do
  name=$(basename "$file")
  printf 'an earlier run made %s\n' "$name" >"$dist/$name"
  seeded=$((seeded + 1))
done
[ "$seeded" -ge 12 ] || fail "expected the 4 packages of an earlier run in $earlier, each with its .sha256 and bill of materials; found $seeded files"
printf 'an older version\n' >"$dist/conncheck-0.9.0-windows-x86_64.zip"

# Every entry, hidden ones too, with its type, mode, size and time, then every file's hash.
snapshot() {
  (cd "$1" && find . -mindepth 1 -printf '%P %y %m %s %T@\n' | LC_ALL=C sort &&
    find . -type f -print0 | LC_ALL=C sort -z | xargs -0 -r sha256sum)
}
before=$(snapshot "$dist")

bash "$root/test/system/packaging/signing_identity.sh" "$work/identity"
status=0
env -u http_proxy -u https_proxy -u HTTP_PROXY -u HTTPS_PROXY -u all_proxy -u ALL_PROXY \
  CONNCHECK_DIST="$dist" CONNCHECK_SIGN_PFX="$work/identity/signer.pfx" \
  CONNCHECK_SIGN_PASSWORD_FILE="$work/identity/password" \
  CONNCHECK_SIGN_TIMESTAMP_URL=http://127.0.0.1:9 \
  "$root/test/support/private_net.sh" bash "$root/scripts/package.sh" >"$work/run.log" 2>&1 ||
  status=$?

# Late, and at signing: both builds ran, and the failure names the signing tool.
[ "$status" -ne 0 ] || { cat "$work/run.log"; fail "the run succeeded without a time stamp"; }
[ "$status" -ne 77 ] || fail "no private network for the run"
grep -q '^=== Windows package' "$work/run.log" || { cat "$work/run.log"; fail "the run failed before the Windows build"; }
grep -q '^package.sh: failed at line .*osslsigncode' "$work/run.log" ||
  { cat "$work/run.log"; fail "the run did not fail at signing"; }

after=$(snapshot "$dist")
if [ "$before" != "$after" ]; then
  diff <(echo "$before") <(echo "$after") >&2 || true
  fail "the failed run changed its folder"
fi
echo "failed_run: a run that failed at signing left its folder of $((seeded + 1)) files as it was:"
grep '^package.sh: failed at line' "$work/run.log"
