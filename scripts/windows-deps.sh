#!/usr/bin/env bash
# Builds the libraries the Windows program links statically (OpenSSL, nghttp2, libcurl) from
# Debian's own source packages with the mingw-w64 cross compilers, and stages the header-only
# nlohmann-json that the report compiles in from its Debian source package too, into a cache outside
# the work tree, and prints the directory they are in (their prefix) as its last line.
#
# The cache is keyed by the source versions Debian offers, the toolchain, this script and the
# project's own patches (scripts/patches/<package>-*.patch, applied to Debian's source), so a
# second build on the same machine takes seconds. As root, installs what it needs (the
# cross compilers, Wine, dpkg-dev, autotools) and adds a deb-src entry matching the machine's
# Debian sources; otherwise prints what to run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
source "$root/scripts/deps.sh"
require_packages "${WINDOWS_PACKAGES[@]}"

host=x86_64-w64-mingw32
export CC=$host-gcc-posix CXX=$host-g++-posix AR=$host-ar RANLIB=$host-ranlib RC=$host-windres
# The Windows versions the program is built for, as the toolchain file sets them.
winnt=$(sed -n 's/^set(CMAKE_C_FLAGS_INIT \(-D_WIN32_WINNT=0x[0-9A-Fa-f]*\))$/\1/p' \
  "$root/cmake/mingw-w64-x86_64.cmake")
[ -n "$winnt" ] || { echo "windows-deps: no _WIN32_WINNT in the toolchain file" >&2; exit 1; }

require_source_packages

key=$(
  {
    cat "$0" "$root"/scripts/patches/*.patch
    declare -f fetch_source
    echo "older sources: ${CONNCHECK_OLDER_SOURCES:-no}"
    echo "$winnt"
    for package in openssl nghttp2 curl nlohmann-json3; do
      echo "$package $(offered $package | tr '\n' ' ')"
    done
    $CC --version | head -n 1
    dpkg-query -W -f='${Version}\n' mingw-w64-x86-64-dev
  } | sha256sum | cut -c1-16
)
cache=${XDG_CACHE_HOME:-$HOME/.cache}/conncheck
prefix=$cache/windows-x86_64-$key
if [ -f "$prefix/versions.txt" ]; then
  echo "$prefix"
  exit 0
fi

# Kept after a failure, so that a second try goes on from the last library that built. Each library
# is built in a fresh copy of its unpacked source, so a stage that failed starts again clean.
work=$cache/build-$key
mkdir -p "$work"
log=$work/build.log

if [ ! -f "$work/fetched" ]; then
  rm -rf "$work"/*
  for package in openssl nghttp2 curl nlohmann-json3; do
    echo "--- fetching $package" >&2
    fetch_source "$package"
  done
  touch "$work/fetched"
fi
stage=$work/prefix
# Enters a fresh copy of a package's unpacked source. Its build's time is its Debian changelog's
# latest entry (OpenSSL writes "built on" into the library), so that a cache built on any machine
# holds the same bytes.
fresh_copy() {
  rm -rf "$work/$1-build"
  cp -a "$work/$1-src" "$work/$1-build"
  cd "$work/$1-build"
  SOURCE_DATE_EPOCH=$(dpkg-parsechangelog -l debian/changelog -STimestamp)
  export SOURCE_DATE_EPOCH
}

# OpenSSL: static, no configuration file, no loadable modules or engines. Built on Linux, OpenSSL
# names Unix directories (under the prefix) for its own files, which on Windows are folders any
# user may create on the current drive; they are set to its Windows default instead, which only
# an administrator can write. Configure takes "C:/..." for a relative path, so make sets them.
# Patched to read CA files in binary mode, through the C runtime's buffer: in text mode it reads
# them one byte per system call (scripts/patches/openssl-ca-file-binary-mode.patch).
ssldir="C:/Program Files/Common Files/SSL"
if [ ! -f "$work/openssl.done" ]; then
fresh_copy openssl
step ./Configure mingw64 no-shared no-tests no-module no-dso no-engine no-autoload-config \
  no-legacy --prefix="$stage" --libdir=lib "$winnt"
step make -j "$JOBS" build_libs OPENSSLDIR="$ssldir" ENGINESDIR="$ssldir/engines-3" \
  MODULESDIR="$ssldir/ossl-modules"
step make install_dev
touch "$work/openssl.done"
fi

# nghttp2: the library only, for HTTP/2 over TLS; marked static, or every program that links it
# would export its functions. Its clock is Windows' own GetTickCount64:
# with winpthreads' clock_gettime also found, nghttp2 1.52 leaves a fallback undefined.
if [ ! -f "$work/nghttp2.done" ]; then
fresh_copy nghttp2
step autoreconf -fi
step ./configure --host=$host --prefix="$stage" --enable-lib-only --disable-shared \
  --enable-static CPPFLAGS="$winnt -DNGHTTP2_STATICLIB" ac_cv_func_clock_gettime=no
step make -j "$JOBS" -C lib
step make -C lib install
touch "$work/nghttp2.done"
fi

# libcurl: HTTP and HTTPS over OpenSSL, HTTP/2, IPv6, the threaded resolver on Win32 threads.
# Debian's last two patches only rename the library for its other TLS flavours.
fresh_copy curl
step patch -R -p1 -i debian/patches/99_nss.patch
step patch -R -p1 -i debian/patches/90_gnutls.patch
step autoreconf -fi
step ./configure --host=$host --prefix="$stage" --disable-shared --enable-static \
  --with-openssl="$stage" --with-nghttp2="$stage" \
  --enable-ipv6 --enable-threaded-resolver --disable-pthreads \
  --disable-openssl-auto-load-config --without-ca-bundle --without-ca-path --without-ca-fallback \
  --disable-ftp --disable-file --disable-ldap --disable-ldaps --disable-rtsp --disable-dict \
  --disable-telnet --disable-tftp --disable-pop3 --disable-imap --disable-smb --disable-smtp \
  --disable-gopher --disable-mqtt --disable-sspi --disable-manual --disable-docs \
  --without-zlib --without-brotli --without-zstd --without-libpsl --without-libidn2 \
  --without-winidn --without-libssh2 --without-librtmp --without-libgsasl --without-schannel \
  --without-ngtcp2 --without-nghttp3 \
  PKG_CONFIG_PATH="$stage/lib/pkgconfig" PKG_CONFIG_LIBDIR="$stage/lib/pkgconfig" \
  CPPFLAGS="$winnt -DNGHTTP2_STATICLIB" LIBS="-lws2_32 -lcrypt32 -lbcrypt -ladvapi32 -luser32"
step make -j "$JOBS" -C lib
step make -C lib install
step make -C include install
grep -E '^ *(Protocols|Features):' "$log" | sed 's/^ */--- curl /' >&2 || true

# nlohmann-json: headers only, the same tree Debian's nlohmann-json3-dev installs, in a folder of
# its own: the report's include path then reaches nothing else of the prefix's.
if [ ! -f "$work/nlohmann-json3.done" ]; then
rm -rf "$stage/include/nlohmann-json"
mkdir -p "$stage/include/nlohmann-json"
step cp -a "$work/nlohmann-json3-src/include/nlohmann" "$stage/include/nlohmann-json/"
touch "$work/nlohmann-json3.done"
fi

cp "$work/versions.txt" "$stage/versions.txt"
# Moved into place last, so an interrupted build never looks finished.
mv "$stage" "$prefix"
rm -rf "$work"
echo "$prefix"
