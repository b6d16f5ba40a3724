# shellcheck shell=bash disable=SC2034,SC2154
# (Its lists are read, and root, log and work set, by the scripts that source it.)
# Sourced by the other scripts: makes sure Debian packages are installed, fetches Debian source
# packages, and configures the Windows build.
# As root, installs what is missing; otherwise prints the one apt-get line to run, and stops.

require_packages() {
  local missing=()
  local package
  for package in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$package")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if ! command -v apt-get >/dev/null 2>&1; then
    echo "Missing packages: ${missing[*]} (this script installs them only on Debian)" >&2
    exit 1
  fi
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing build dependencies. Run as root, or first run:" >&2
    echo "  sudo apt-get install -y ${missing[*]}" >&2
    exit 1
  fi
  echo "Installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -q >/dev/null
  apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null
}

# publicsuffix: the public suffix list, compiled into conncheck-report at build time.
RUN_PACKAGES=(g++ make cmake pkg-config libcurl4-openssl-dev libssl-dev ca-certificates
  nlohmann-json3-dev publicsuffix)
# A developer's quick loop (the README's apt-get line is this list, test/scripts/readme_deps.sh
# holds it so): the builds and the unit tests, without namespaces, sanitizers or a browser.
QUICK_PACKAGES=("${RUN_PACKAGES[@]}" libgtest-dev libgmock-dev libcpp-httplib-dev)
TEST_PACKAGES=("${QUICK_PACKAGES[@]}" util-linux iproute2 clang libclang-rt-14-dev curl chromium
  strace python3 python3-jsonschema ccache)
# The Windows cross build: mingw-w64 (the -posix compilers have std::thread), Wine to run what
# it builds, Debian's source tools and autotools for the libraries built from source, zip for
# the package, nghttpd as an HTTP/2 peer in the tests.
WINDOWS_PACKAGES=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-x86-64-dev
  binutils-mingw-w64-x86-64 wine wine64 dpkg-dev autoconf automake libtool make perl pkg-config
  zip unzip nghttp2-server iproute2 util-linux ca-certificates googletest publicsuffix)
# What scripts/package.sh needs beyond the builds: archivers, jq for the bills of materials, and
# OpenSSL's and osslsigncode's tools for signing.
PACKAGE_PACKAGES=(zip tar gzip jq openssl osslsigncode git)

# How many jobs each build runs at once: every processor, unless the user's JOBS says otherwise
# (a machine shared with others, say). Exported, so that the scripts a script starts use it too.
JOBS="${JOBS:-$(nproc)}"
case "$JOBS" in
  *[!0-9]* | 0*)
    echo "JOBS must be a whole number of jobs above 0, not '$JOBS'" >&2
    exit 1
    ;;
esac
export JOBS

# The project's version, as CMakeLists.txt declares it.
project_version() { sed -n 's/^project(conncheck VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt"; }

# Runs one step of a library build with its output appended to the file named by $log; on
# failure shows the end of that file and stops the script.
step() {
  echo "--- $*" >&2
  if ! "$@" >>"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "failed: $*" >&2
    exit 1
  fi
}

# The source versions of a Debian package that apt offers, newest first.
offered() { apt-cache showsrc "$1" | awk '/^Version:/ {print $2}' | sort -rVu; }

# Debian's source packages need a deb-src entry. As root, adds one made from the machine's own deb
# entries, so the sources come from where its packages come from; otherwise says what to run.
require_source_packages() {
  have_sources() { apt-cache showsrc curl 2>/dev/null | grep '^Version:' >/dev/null; }
  have_sources && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "No deb-src entry: as root, add one matching your Debian sources, e.g." >&2
    echo "  sed 's/^Types: deb\$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources" \
      ">/etc/apt/sources.list.d/debian-src.sources && apt-get update" >&2
    exit 1
  fi
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources \
      >/etc/apt/sources.list.d/debian-src.sources
  else
    sed -n 's/^deb /deb-src /p' /etc/apt/sources.list >/etc/apt/sources.list.d/debian-src.list
  fi
  apt-get update -q >/dev/null
  have_sources || { echo "apt offers no source packages even with a deb-src entry" >&2; exit 1; }
}

# Fetches the newest source of a Debian package that apt offers into the directory $work, unpacks
# it as $work/<package>-src, applies the project's own patches to it
# (scripts/patches/<package>-*.patch, each with its reason at its head) and appends
# "<package> <version>[ + <patch>...]" to $work/versions.txt. Output goes to $log.
# When the newest cannot be fetched it stops, naming it: an older version taken instead (an
# OpenSSL without its latest fixes, say) would reach the Windows package with nothing but a line
# on the way. Only with CONNCHECK_OLDER_SOURCES=yes, which scripts/test.sh sets for the packages
# it tests and never hands out, does it go on to the newest older version that can be fetched,
# saying so; the libraries' cache keys hold that setting, so such a build is never taken for one
# made from the newest sources.
fetch_source() {
  local package=$1 newest version dsc patch applied
  newest=$(offered "$package" | awk 'NR == 1')  # reads to the end: no SIGPIPE upstream
  [ -n "$newest" ] || { echo "apt offers no source of $package" >&2; exit 1; }
  for version in $(offered "$package"); do
    if (cd "$work" && apt-get source --download-only -q "$package=$version") >>"$log" 2>&1; then
      dsc=$(ls "$work/${package}_${version#*:}.dsc")
      step dpkg-source -x --no-check "$dsc" "$work/$package-src"
      applied=""
      for patch in "$root/scripts/patches/$package"-*.patch; do
        [ -f "$patch" ] || continue
        step patch -d "$work/$package-src" -p1 --forward -i "$patch"
        applied+=" + $(basename "$patch")"
      done
      echo "$package $version$applied" >>"$work/versions.txt"
      return 0
    fi
    if [ "${CONNCHECK_OLDER_SOURCES:-no}" != yes ]; then
      echo "the source of $package $newest, the newest apt offers, cannot be fetched; no older one is" \
        "taken (CONNCHECK_OLDER_SOURCES=yes allows it, for packages that are not handed out)" >&2
      exit 1
    fi
    echo "--- $package $version cannot be fetched; CONNCHECK_OLDER_SOURCES=yes: trying an older one" >&2
  done
  echo "no source of $package could be fetched" >&2
  exit 1
}

# Configures a build of the Windows programs in directory $1 (build type $2) against the libraries
# in $3, the prefix scripts/windows-deps.sh printed, then any further cmake arguments, with warnings
# as errors. The caller runs windows-deps.sh once and hands its prefix to each use: every run
# of it checks Debian's offered sources and hashes its inputs again. From scratch (--fresh) only
# when the arguments changed since the folder was last configured: a new library build lives under
# a new cache path, which the cached look-ups of the last configure would miss; otherwise the
# configure and the build go on from where the last one left them.
configure_windows() {
  local build=$1 type=$2 deps=$3 fresh=() given
  shift 3
  given="$type $deps $* ${COMPILER_CACHE[*]}"
  [ "$(cat "$build/configured-with" 2>/dev/null)" = "$given" ] || fresh=(--fresh)
  rm -f "$build/configured-with"
  cmake "${fresh[@]}" -S "$root" -B "$build" -DCMAKE_BUILD_TYPE="$type" -DCONNCHECK_WERROR=ON \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64-x86_64.cmake" -DCONNCHECK_WINDOWS_DEPS="$deps" \
    "${COMPILER_CACHE[@]}" "$@" >/dev/null
  printf '%s' "$given" >"$build/configured-with"
}

# Every build the scripts make goes through ccache when it is installed (scripts/test.sh installs
# it), with its cache under the user's cache folder beside the Windows libraries. Paths under the
# work tree are hashed relative to it and the build folder is left out of the hash, so that two
# clones in different folders (the reproducibility check's) share entries. The objects are the same
# bytes either way: no build names its folder (-fmacro-prefix-map; the packages carry no debug
# information). Sets COMPILER_CACHE, the cmake arguments that put ccache before the compiler.
COMPILER_CACHE=()
use_compiler_cache() {
  command -v ccache >/dev/null 2>&1 || return 0
  export CCACHE_DIR=${CCACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/conncheck/ccache}
  export CCACHE_BASEDIR=$root CCACHE_NOHASHDIR=true
  COMPILER_CACHE=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
}
