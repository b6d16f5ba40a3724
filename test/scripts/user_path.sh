#!/usr/bin/env bash
# The scripts as a normal Debian user runs them: with PATH=/usr/local/bin:/usr/bin:/bin, which
# lacks the /sbin and /usr/sbin of root's PATH, an environment holding nothing else, no standard
# input, and, when this runs as root, as the user nobody. A tool that lives only in /sbin, named
# bare, is "command not found" there (exit 127), though every run as root finds it.
#
# scripts/deps.sh's functions that need neither the network nor a long build (require_packages,
# the JOBS setting, project_version, step, offered and require_source_packages), then
# scripts/bom.sh for a Linux program (the built checker: the libraries it loads, found through
# the loader's cache, and the cacert.pem beside it, made again by scripts/ca-bundle.sh) and for
# a Windows one (a library list of the form scripts/windows-deps.sh writes). fetch_source and
# configure_windows fetch Debian's sources and build for minutes: scripts/test.sh runs those.
#
#   user_path.sh CHECKER    CHECKER: the built conncheck, with the cacert.pem the build placed
#                           beside it
# Exit status 77: this machine lacks a package the scripts read, so nothing was tried.
# As root, runs in a private network namespace where one can be made, so that nothing can reach out.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
checker=${1:?usage: user_path.sh CHECKER (the built conncheck, cacert.pem beside it)}
user_path=/usr/local/bin:/usr/bin:/bin

private_net=$root/test/support/private_net.sh
[ -x "$private_net" ] || { echo "user_path: no $private_net" >&2; exit 1; }
# Only as root: another user would be root inside the namespace's own user namespace, where
# require_packages would take itself for root and try apt-get.
if [ "$(id -u)" -eq 0 ] && [ -z "${USER_PATH_PRIVATE_NET:-}" ] && "$private_net" --check 2>/dev/null; then
  exec "$private_net" env USER_PATH_PRIVATE_NET=1 bash "$0" "$@" </dev/null
fi

[ -x "$checker" ] && [ -f "$(dirname "$checker")/cacert.pem" ] ||
  { echo "user_path: $checker is not a built checker with its cacert.pem beside it" >&2; exit 2; }

# What bom.sh reads about the machine: without it, the scripts stop before the part under test.
missing=()
for package in libc-bin binutils jq ca-certificates libcurl4 g++-12 g++-mingw-w64-x86-64-posix \
  binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "user_path: not tried, these packages are not installed: ${missing[*]}"
  exit 77
fi

source "$here/checks.sh"

# Readable by nobody: the checker and its bundle, copied out of a build tree that may not be, and
# the scripts with what they read of the checkout (its CMakeLists.txt), copied out of a checkout
# that may lie below a folder only its owner can enter (root's own home, mode 0700, say).
mkdir "$work/checker" "$work/home" "$work/checkout"
cp "$checker" "$(dirname "$checker")/cacert.pem" "$work/checker/"
cp -R "$root/scripts" "$root/CMakeLists.txt" "$work/checkout/"
scripts=$work/checkout/scripts
exe=$work/checker/$(basename "$checker")
chmod -R a+rX "$work"

as_user() {
  local run=(env -i HOME="$work/home" PATH="$user_path" "$@")
  if [ "$(id -u)" -eq 0 ]; then
    # As nobody, require_packages can only say what to install, never install it.
    run=(setpriv --reuid=65534 --regid=65534 --clear-groups "${run[@]}")
  fi
  timeout 40 "${run[@]}" </dev/null
}

# Runs bash code with scripts/deps.sh sourced, as the scripts source it.
deps() {
  local code=$1
  shift
  as_user "$@" bash -c "set -euo pipefail; root='$work/checkout'; source '$scripts/deps.sh'; $code"
}

# --- scripts/deps.sh
# Every package the scripts ask for that is installed here: require_packages must find each one,
# and so install nothing and say nothing.
mapfile -t listed < <(env -u JOBS bash -c "source '$root/scripts/deps.sh'; printf '%s\n' \
  \"\${RUN_PACKAGES[@]}\" \"\${TEST_PACKAGES[@]}\" \"\${WINDOWS_PACKAGES[@]}\" \"\${PACKAGE_PACKAGES[@]}\"" | sort -u)
installed=()
for package in "${listed[@]}"; do
  ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    installed+=("$package")
done
[ ${#installed[@]} -gt 10 ] || fail "only ${#installed[@]} of the ${#listed[@]} packages the scripts list are installed"
said=$(deps "require_packages ${installed[*]}; echo all-found" 2>&1) || true
[ "$said" = all-found ] ||
  fail "require_packages did not find the ${#installed[@]} installed packages it was given: $said"

status=0
said=$(deps 'require_packages conncheck-test-no-such-package' 2>&1) || status=$?
[ "$status" -eq 1 ] && grep -qx '  sudo apt-get install -y conncheck-test-no-such-package' <<<"$said" ||
  fail "require_packages with a missing package did not say what to install (status $status): $said"

# JOBS: the user's number of parallel jobs wins over the processor count, reaches the scripts
# that deps.sh's callers start, and a value make would refuse stops the script at once.
cpus=$(nproc)
while IFS='|' read -r given expected; do
  status=0
  if [ "$given" = unset ]; then
    got=$(deps 'bash -c "echo \$JOBS"' 2>&1) || status=$?
  else
    got=$(deps 'bash -c "echo \$JOBS"' JOBS="$given" 2>&1) || status=$?
  fi
  expected=${expected/CPUS/$cpus}
  if [ "$expected" = error ]; then
    [ "$status" -ne 0 ] && grep -q "JOBS" <<<"$got" ||
      fail "JOBS='$given' was taken (status $status): $got"
  else
    [ "$status" -eq 0 ] && [ "$got" = "$expected" ] ||
      fail "JOBS='$given': the scripts' children saw '$got' (status $status), not $expected"
  fi
done <<'CASES'
unset|CPUS
|CPUS
3|3
12|12
0|error
abc|error
-2|error
2 3|error
CASES

version=$(deps project_version 2>&1) || fail "project_version: $version"
[[ "$version" =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "project_version printed '$version'"

status=0
said=$(deps 'log=$(mktemp); trap "rm -f \$log" EXIT; step echo kept; step sh -c "echo shown; exit 3"; echo went-on' 2>&1) ||
  status=$?
[ "$status" -eq 1 ] && grep -qx shown <<<"$said" && grep -q '^failed: sh -c' <<<"$said" &&
  ! grep -q went-on <<<"$said" || fail "step: a failing step did not stop with its output (status $status): $said"

# grep reads to the end: leaving early could end apt-cache with SIGPIPE, a failure here.
if apt-cache showsrc curl 2>/dev/null | grep '^Version:' >/dev/null; then
  offered=$(deps 'offered curl' 2>&1) || fail "offered curl: $offered"
  [ -n "$offered" ] && [ "$offered" = "$(sort -rVu <<<"$offered")" ] ||
    fail "offered curl did not print versions newest first: $offered"
  said=$(deps 'require_source_packages; echo have-sources' 2>&1) ||
    fail "require_source_packages with a deb-src entry: $said"
else
  echo "user_path: no deb-src entry here: offered and require_source_packages not run"
fi

# --- scripts/bom.sh
bom() {
  local out=$1 status=0
  shift
  as_user bash "$scripts/bom.sh" "$@" >"$out" 2>"$out.err" || status=$?
  if [ "$status" -ne 0 ]; then
    fail "bom.sh $* failed (status $status):"
    cat "$out.err" >&2
    return 1
  fi
}
# Checks a bill of materials with a jq expression that must hold.
holds() {
  jq -e "$2" "$1" >/dev/null || fail "$(basename "$1"): does not hold: $2"
}

commit=0123456789abcdef0123456789abcdef01234567
linux=$work/linux.cdx.json
if bom "$linux" conncheck 1.2.3 "$commit" "$exe" linux; then
  sha=$(sha256sum "$exe" | cut -d' ' -f1)
  bundle=$(sha256sum "$work/checker/cacert.pem" | cut -d' ' -f1)
  holds "$linux" ".metadata.component | .name == \"conncheck\" and .hashes[0].content == \"$sha\""
  # The checker loads libcurl and the C library: each is named with its Debian package.
  for package in libcurl4 libc6; do
    holds "$linux" "[.components[] | select(.name == \"$package\" and
      (.purl | startswith(\"pkg:deb/\") and contains(\"/$package@\")))] | length == 1"
  done
  holds "$linux" "[.components[] | select(.name == \"ca-certificates\" and .type == \"data\"
    and .hashes[0].content == \"$bundle\")] | length == 1"
  holds "$linux" '.dependencies[0].dependsOn | length >= 3'
fi

# A library list as scripts/windows-deps.sh writes it: a Debian version with "+" (percent-encoded
# in the package URL) and one with the project's patches.
mkdir "$work/libraries"
printf '%s\n' "openssl 3.0.15-1~deb12u1 + openssl-a.patch + openssl-b.patch" \
  "nghttp2 1.52.0-1+deb12u2" >"$work/libraries/versions.txt"
printf 'MZ not a real program\n' >"$work/checker/conncheck.exe"
chmod -R a+rX "$work"
windows=$work/windows.cdx.json
if bom "$windows" conncheck 1.2.3 "$commit" "$work/checker/conncheck.exe" windows "$work/libraries"; then
  holds "$windows" '[.components[] | select(.name == "nghttp2")][0].purl
    | startswith("pkg:deb/") and contains("/nghttp2@1.52.0-1%2Bdeb12u2?arch=source")'
  holds "$windows" '[.components[] | select(.name == "openssl")][0].description
    | endswith("openssl-a.patch, openssl-b.patch")'
  holds "$windows" 'any(.components[]; .name == "libstdc++") and any(.components[]; .name == "winpthreads")'
  holds "$windows" '[.metadata.tools.components[].name] == ["g++-mingw-w64-x86-64-posix", "binutils-mingw-w64-x86-64"]'
fi

if [ "$failures" -gt 0 ]; then
  echo "user_path: $failures check(s) failed under PATH=$user_path as $(id -un)$([ "$(id -u)" -ne 0 ] || echo ', run as nobody')" >&2
  exit 1
fi
echo "user_path: scripts/deps.sh's functions and scripts/bom.sh work under PATH=$user_path"
