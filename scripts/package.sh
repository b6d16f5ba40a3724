#!/usr/bin/env bash
# Builds the packages a support desk hands out, into dist/ (or the folder CONNCHECK_DIST names):
#   conncheck-<version>-windows-x86_64.zip   (cross-built with mingw-w64, self-contained)
#   conncheck-<version>-linux-x86_64.tar.gz  (needs Debian's or Ubuntu's libcurl4)
#   conncheck-report-<version>-<platform>-x86_64.zip or .tar.gz, for the desk
# each with its SHA-256 (<package>.sha256) and its bill of materials (<name>.cdx.json, CycloneDX)
# beside it. As root, installs what is missing; the Windows libraries are built once and cached.
# The whole set is made in a folder of its own and moved into dist/ only when every package is
# made, so a run that fails (a signing failure, say) leaves dist/ as it was: never an earlier run's
# Windows zip beside fresh Linux packages, which a release step taking dist/* would ship.
#
# Signing the Windows programs with the desk's code-signing certificate:
#   CONNCHECK_SIGN_PFX             the certificate and its key (PKCS#12, .pfx or .p12)
#   CONNCHECK_SIGN_PASSWORD_FILE   a file holding its password, outside the work tree (a
#                                  password on a command line or in the environment would show
#                                  in process lists and CI logs)
#   CONNCHECK_SIGN_TIMESTAMP_URL   optional: an RFC 3161 time-stamp service, so that the signature
#                                  stays valid after the certificate expires
# Without CONNCHECK_SIGN_PFX the packages are unsigned, and the script says so.
#
# Unsigned packages are reproducible: the same commit, Debian packages and library cache give the
# same bytes in any folder. Times come from the commit (SOURCE_DATE_EPOCH, when set, wins); the
# archives hold their entries in name order, with owner 0 and fixed modes.
set -eEuo pipefail
trap 'echo "package.sh: failed at line $LINENO: $BASH_COMMAND" >&2' ERR
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/deps.sh"
require_packages "${RUN_PACKAGES[@]}" "${WINDOWS_PACKAGES[@]}" "${PACKAGE_PACKAGES[@]}"
use_compiler_cache
dist=${CONNCHECK_DIST:-$root/dist}
made_dist=""
[ -d "$dist" ] || made_dist=yes
mkdir -p "$dist"
dist=$(cd "$dist" && pwd)
# Inside dist/, so that moving the set there is a rename; hidden from dist/*.
out=$(mktemp -d "$dist/.package.XXXXXX")
finish() {
  local status=$?
  rm -rf "$out"
  if [ "$status" -ne 0 ] && [ -n "$made_dist" ]; then
    rmdir "$dist" 2>/dev/null || true
  fi
  exit "$status"
}
trap finish EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
version=$(project_version)

# The commit, and its time for every time stamp the packages hold (the PE header's among them:
# the linker reads SOURCE_DATE_EPOCH).
commit=unknown
if git -C "$root" rev-parse --verify -q HEAD >/dev/null 2>&1; then
  commit=$(git -C "$root" rev-parse HEAD)
  [ -z "$(git -C "$root" status --porcelain --untracked-files=no)" ] || commit+="+modified"
  : "${SOURCE_DATE_EPOCH:=$(git -C "$root" log -1 --format=%ct)}"
fi
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(date +%s)
  echo "Not a git clone and no SOURCE_DATE_EPOCH: the packages hold this moment's time"
fi
export SOURCE_DATE_EPOCH

# Who signs, as Windows names the signer: the certificate's common name. Outside text: control
# characters are dropped before it reaches the README.
signer=""
if [ -n "${CONNCHECK_SIGN_PFX:-}" ]; then
  pfx=$CONNCHECK_SIGN_PFX
  password=${CONNCHECK_SIGN_PASSWORD_FILE:-}
  [ -f "$pfx" ] || { echo "CONNCHECK_SIGN_PFX: no file $pfx" >&2; exit 1; }
  [ -n "$password" ] && [ -f "$password" ] ||
    { echo "CONNCHECK_SIGN_PASSWORD_FILE must name the file holding the certificate's password" >&2; exit 1; }
  # A password file in the work tree is one "git add" away from being published.
  case "$(realpath "$password")/" in
    "$root"/*)
      if ! git -C "$root" check-ignore -q "$(realpath "$password")" 2>/dev/null; then
        echo "CONNCHECK_SIGN_PASSWORD_FILE lies in the work tree and git would take it in: keep it outside" >&2
        exit 1
      fi
      ;;
  esac
  certificate=$(openssl pkcs12 -in "$pfx" -passin "file:$password" -nokeys -clcerts 2>/dev/null ||
    openssl pkcs12 -legacy -in "$pfx" -passin "file:$password" -nokeys -clcerts 2>/dev/null) ||
    { echo "CONNCHECK_SIGN_PFX: cannot be opened with the password in CONNCHECK_SIGN_PASSWORD_FILE" >&2; exit 1; }
  signer=$(openssl x509 -noout -subject -nameopt sep_multiline,utf8,sname <<<"$certificate" |
    awk '/^ *CN=/ && !found {sub(/^ *CN=/, ""); print; found = 1}' |
    LC_ALL=C sed 's/[\x00-\x1f\x7f]//g; s/\xc2[\x80-\x9f]//g')
  [ -n "$signer" ] || { echo "CONNCHECK_SIGN_PFX: its certificate has no common name" >&2; exit 1; }
  echo "Signing the Windows programs as: $signer"
fi

# Signs a Windows executable in place: Authenticode, SHA-256.
sign() {
  local exe=$1 args
  args=(sign -pkcs12 "$pfx" -readpass "$password" -h sha256 -n "$(basename "$exe" .exe)"
    -in "$exe" -out "$exe.signed")
  [ -z "${CONNCHECK_SIGN_TIMESTAMP_URL:-}" ] || args+=(-ts "$CONNCHECK_SIGN_TIMESTAMP_URL")
  osslsigncode "${args[@]}" >/dev/null
  mv "$exe.signed" "$exe"
}

# Archives the folder $2 of the staging folder $1 as $out/$2.$3 (zip or tar.gz), then writes its
# .sha256 beside it.
archive() {
  local stage=$1 folder=$2 kind=$3 file
  file=$out/$folder.$kind
  (
    cd "$stage"
    chmod -R u=rwX,go=rX "$folder"
    find "$folder" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
    if [ "$kind" = zip ]; then
      # zip stores local time: UTC here, so that every machine stores the same.
      find "$folder" | LC_ALL=C sort | TZ=UTC0 zip -q -X -@ "$file"
    else
      tar --sort=name --format=gnu --mtime="@$SOURCE_DATE_EPOCH" --owner=0 --group=0 \
        --numeric-owner -cf - "$folder" | gzip -9 -n >"$file"
    fi
  )
  (cd "$out" && sha256sum "$(basename "$file")" >"$(basename "$file").sha256")
}

# Installs a build's two programs, stripped, signs the Windows ones when asked, and archives each
# with its bill of materials.
package() {
  local build=$1 platform=$2 kind=$3 deps=${4:-} stage name exe folder libraries
  stage=$build/stage
  rm -rf "$stage"
  for component in checker report; do
    cmake --install "$build" --component "$component" --prefix "$stage" --strip >/dev/null
  done
  for name in conncheck conncheck-report; do
    folder=$name-$version-$platform-x86_64
    exe="$stage/$folder/$name"
    if [ "$platform" = windows ]; then
      exe+=.exe
      [ -z "$signer" ] || sign "$exe"
    fi
    archive "$stage" "$folder" "$kind"
    # bom.sh names each program's own libraries of the prefix (the report's nlohmann-json).
    libraries=$deps
    bash "$root/scripts/bom.sh" "$name" "$version" "$commit" "$exe" "$platform" "$libraries" \
      >"$out/$folder.cdx.json"
  done
}

echo "=== Linux package"
linux="$root/build/package-linux"
cmake -S "$root" -B "$linux" -DCMAKE_BUILD_TYPE=Release -DCONNCHECK_TESTS=OFF "${COMPILER_CACHE[@]}" >/dev/null
cmake --build "$linux" -j "$JOBS" >/dev/null
package "$linux" linux tar.gz

echo "=== Windows package"
windows="$root/build/package-windows"
# Once: the build links these libraries and the bill of materials names them.
windows_deps=$("$root/scripts/windows-deps.sh")
configure_windows "$windows" Release "$windows_deps" -DCONNCHECK_TESTS=OFF -DCONNCHECK_SIGNER="$signer"
cmake --build "$windows" -j "$JOBS" >/dev/null
package "$windows" windows zip "$windows_deps"

# Every package is made: the set replaces the files of the same names.
for file in "$out"/*; do
  mv -f "$file" "$dist/"
done
ls -l "$dist"/conncheck-*"$version"-*
if [ -n "$signer" ]; then
  echo "The Windows programs are signed by: $signer"
else
  echo "The Windows programs are unsigned (set CONNCHECK_SIGN_PFX and CONNCHECK_SIGN_PASSWORD_FILE to sign them)"
fi
