#!/usr/bin/env bash
# One Linux build of the tests and its suite, as scripts/test.sh's plain, asan and tsan stages run
# them. A script of its own, so that errexit holds whatever starts it (setarch, for
# ThreadSanitizer): a configure or build that fails stops here, never going on to test an older
# build.
#   suite.sh build SOURCE BUILD [CMAKE ARGUMENT]...   configures (warnings as errors) and builds
#   suite.sh test BUILD                                runs the build's suite; a build that holds
#                                                      no test fails, as one that tests nothing
# JOBS sets how many jobs run at once (every processor unless set); CONNCHECK_CMAKE_ARGS, further
# cmake arguments (scripts/test.sh puts the compiler cache there).
set -euo pipefail
usage="usage: suite.sh build SOURCE BUILD [CMAKE ARGUMENT]... | suite.sh test BUILD"
jobs=${JOBS:-$(nproc)}
case "${1:-}" in
  build)
    [ $# -ge 3 ] || { echo "$usage" >&2; exit 2; }
    source_dir=$2 build=$3
    shift 3
    # shellcheck disable=SC2086  # a list of arguments without blanks in them
    cmake -S "$source_dir" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCONNCHECK_WERROR=ON \
      ${CONNCHECK_CMAKE_ARGS:-} "$@" >/dev/null
    cmake --build "$build" -j "$jobs" >/dev/null
    ;;
  test)
    [ $# -eq 2 ] || { echo "$usage" >&2; exit 2; }
    cd "$2"
    ctest -j "$jobs" --output-on-failure --timeout 600 --no-tests=error
    ;;
  *)
    echo "$usage" >&2
    exit 2
    ;;
esac
