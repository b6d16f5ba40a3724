#!/usr/bin/env bash
# Prints the bill of materials of one program as packaged (CycloneDX 1.5, JSON): the program with
# its version, commit and SHA-256, each library in it or that it needs with its version and the
# Debian package it came from, the CA bundle packaged beside it (cacert.pem, the checker's) with
# its package and SHA-256, and the compiler that built it.
#
#   bom.sh NAME VERSION COMMIT EXECUTABLE windows LIBRARIES
#       A Windows program: mingw-w64's C++ runtime and winpthreads are linked in; LIBRARIES is
#       the prefix that scripts/windows-deps.sh built (its versions.txt names each library's Debian
#       source and the project's patches), of which the program's own are named: the checker's
#       libcurl, OpenSSL and nghttp2, the report's nlohmann-json.
#   bom.sh NAME VERSION COMMIT EXECUTABLE linux
#       A Linux program: the Debian packages holding the libraries it loads (its DT_NEEDED),
#       as installed on the build machine, and the report's nlohmann-json, whose headers are
#       compiled in and so leave no trace the executable would show.
set -eEuo pipefail
trap 'echo "bom.sh: failed at line $LINENO: $BASH_COMMAND" >&2' ERR
name=$1 version=$2 commit=$3 exe=$4 platform=$5 libraries=${6:-}

. /etc/os-release
distro="${ID}-${VERSION_ID}"

# A Debian version's upstream part: without its epoch and Debian revision.
upstream() {
  local v=${1#*:}
  echo "${v%-*}"
}
# A package URL for a Debian package at a version ("+" and ":" percent-encoded).
purl() {
  local v=${2//+/%2B}
  echo "pkg:deb/${ID}/$1@${v//:/%3A}?arch=$3&distro=$distro"
}

# One component per line: name, version, package URL, Debian source ("package version"), notes,
# CycloneDX type, and the SHA-256 of the file it is, when it is one file of the package.
rows=()
# A component from an installed Debian package, named as $1, its upstream version from $2's;
# a library unless $4 names another type.
installed() {
  local shown=$1 package=$2 notes=$3 type=${4:-library} sha256=${5:-} fields debian arch source sourceVersion
  fields=$(dpkg-query -W -f='${Version}\t${Architecture}\t${source:Package}\t${source:Version}' "$package")
  IFS=$'\t' read -r debian arch source sourceVersion <<<"$fields"
  rows+=("$shown"$'\t'"$(upstream "$debian")"$'\t'"$(purl "${package%%:*}" "$debian" "$arch")"$'\t'"$source $sourceVersion"$'\t'"$notes"$'\t'"$type"$'\t'"$sha256")
}

# The Debian source packages of the libraries each program is built with: one prefix holds them
# all, and a bill of materials that named another program's would be as wrong as one that left
# out its own.
case "$name" in
  conncheck) sources=" openssl nghttp2 curl " ;;
  conncheck-report) sources=" nlohmann-json3 " ;;
  *) sources=" " ;;
esac

if [ "$platform" = windows ]; then
  if [ "$sources" != " " ]; then
    [ -f "$libraries/versions.txt" ] ||
      { echo "bom.sh: $name is built with libraries of a prefix: no versions.txt in '$libraries'" >&2; exit 1; }
    # "openssl 3.0.20-1~deb12u2 + a.patch + b.patch": built here from Debian's source.
    while read -r source debian rest; do
      case "$sources" in *" $source "*) ;; *) continue ;; esac
      patches=$(sed 's/^+ //; s/ + /, /g' <<<"$rest")
      if [ "$source" = nlohmann-json3 ]; then
        notes="headers only, compiled in; taken from Debian's source package"
      else
        notes="linked in statically; built from Debian's source package"
      fi
      [ -z "$patches" ] || notes+=" with the project's patches (scripts/patches): $patches"
      rows+=("$source"$'\t'"$(upstream "$debian")"$'\t'"$(purl "$source" "$debian" source)"$'\t'"$source $debian"$'\t'"$notes"$'\t'library$'\t')
    done <"$libraries/versions.txt"
  fi
  installed libstdc++ g++-mingw-w64-x86-64-posix "GCC's C++ runtime and libgcc, linked in statically"
  installed winpthreads mingw-w64-x86-64-dev "mingw-w64's threads library and C runtime start-up, linked in statically"
  tools=(g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64)
else
  # Each library the program asks the loader for, and the package that holds it. ldconfig is
  # named by its path: libc-bin installs it in /sbin, which a normal user's PATH lacks.
  ldconfig=/sbin/ldconfig
  [ -x "$ldconfig" ] || { echo "bom.sh: no $ldconfig (Debian's libc-bin package)" >&2; exit 1; }
  seen=" "
  for library in $(objdump -p "$exe" | awk '$1 == "NEEDED" {print $2}'); do
    # awk reads to the end: leaving early could end ldconfig with SIGPIPE, a failure here.
    path=$("$ldconfig" -p | awk -v lib="$library" '$1 == lib && /x86-64/ && !found {print $NF; found = 1}')
    [ -n "$path" ] || { echo "bom.sh: $library is not installed" >&2; exit 1; }
    package=$(dpkg-query -S "$path" 2>/dev/null || dpkg-query -S "$(realpath "$path")" 2>/dev/null ||
      dpkg-query -S "${path#/usr}" 2>/dev/null) || { echo "bom.sh: no package holds $path" >&2; exit 1; }
    package=${package%%: *}
    case "$seen" in *" $package "*) continue ;; esac
    seen+="$package "
    installed "${package%%:*}" "$package" "loaded at run time from the system's package"
  done
  case "$sources" in
    *" nlohmann-json3 "*)
      installed nlohmann-json3-dev nlohmann-json3-dev "headers only, compiled in from the build machine's package"
      ;;
  esac
  tools=(g++-12 binutils)
fi

# The checker's CA bundle, packaged beside it. Made again here and compared, so that the version
# named is that of the bytes shipped, not of a package upgraded since the build was configured.
bundle=$(dirname "$exe")/cacert.pem
if [ -f "$bundle" ]; then
  made=$(mktemp)
  trap 'rm -f "$made"' EXIT
  bash "$(dirname "$0")/ca-bundle.sh" "$made" >/dev/null
  cmp -s "$made" "$bundle" ||
    { echo "bom.sh: $bundle is not the installed ca-certificates' set: configure the build again" >&2; exit 1; }
  installed ca-certificates ca-certificates \
    "cacert.pem: the certificate authorities HTTPS is verified against, the package's public set (/usr/share/ca-certificates/mozilla/*.crt) concatenated in name order" \
    data "$(sha256sum "$bundle" | cut -d' ' -f1)"
fi

toolRows=()
for tool in "${tools[@]}"; do
  debian=$(dpkg-query -W -f='${Version}' "$tool")
  toolRows+=("$tool"$'\t'"$debian"$'\t'"$(purl "$tool" "$debian" amd64)")
done

printf '%s\n' "${rows[@]}" | jq -R -s \
  --arg name "$name" --arg version "$version" --arg commit "$commit" \
  --arg sha256 "$(sha256sum "$exe" | cut -d' ' -f1)" --arg platform "$platform" \
  --arg time "$(date -u -d "@${SOURCE_DATE_EPOCH:-0}" +%Y-%m-%dT%H:%M:%SZ)" \
  --arg tools "$(printf '%s\n' "${toolRows[@]}")" '
  def lines: split("\n") | map(select(length > 0) | split("\t"));
  (lines | map({
    type: .[5], "bom-ref": .[0], name: .[0], version: .[1], purl: .[2], description: .[4]
  } + (if (.[6] // "") != "" then {hashes: [{alg: "SHA-256", content: .[6]}]} else {} end) + {
    properties: [{name: "conncheck:debian-source", value: .[3]}]
  })) as $components
  | {
    bomFormat: "CycloneDX", specVersion: "1.5", version: 1,
    metadata: {
      timestamp: $time,
      tools: {components: ($tools | lines | map({type: "application", name: .[0], version: .[1], purl: .[2]}))},
      component: {
        type: "application", "bom-ref": $name, name: $name, version: $version,
        description: ($name + " for " + (if $platform == "windows" then "Windows" else "Linux" end) + ", x86_64"),
        hashes: [{alg: "SHA-256", content: $sha256}],
        properties: [{name: "conncheck:commit", value: $commit}]
      }
    },
    components: $components,
    dependencies: [{ref: $name, dependsOn: ($components | map(."bom-ref"))}]
  }'
