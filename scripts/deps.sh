# Sourced by the other scripts: makes sure Debian/Ubuntu packages are installed.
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
    echo "Missing packages: ${missing[*]} (this script installs them only on Debian/Ubuntu)" >&2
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

RUN_PACKAGES=(g++ make cmake pkg-config libcurl4-openssl-dev ca-certificates)
TEST_PACKAGES=("${RUN_PACKAGES[@]}" libgtest-dev libgmock-dev libcpp-httplib-dev libssl-dev util-linux clang libclang-rt-14-dev curl chromium
  strace)
# The Windows cross build: mingw-w64 (the -posix compilers have std::thread), Wine to run what
# it builds, Debian's source tools and autotools for the libraries built from source, zip for
# the package, nghttpd as an HTTP/2 peer in the tests.
WINDOWS_PACKAGES=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-x86-64-dev
  binutils-mingw-w64-x86-64 wine wine64 dpkg-dev autoconf automake libtool make perl pkg-config
  zip unzip nghttp2-server iproute2 util-linux ca-certificates googletest)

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
