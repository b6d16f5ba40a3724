# shellcheck shell=bash
# The settings every Wine process of the tests runs with; sourced by wine_prefix.sh and
# wine_run.sh, so that the prefix is made under the same Wine as the runs that start from it.
#   wine_environment PREFIX TMPDIR
# exports WINEPREFIX=PREFIX; WINEDEBUG=-all, as Wine's own messages would mix into the programs'
# output; Wine's Mono and Gecko add-ons off (with any overrides the caller set), as they would
# reach out for a download and the programs use neither; and TMPDIR=TMPDIR, where Wine leaves
# its server's socket and lock: a directory of the caller's own, removed after. And
# LC_ALL=C.UTF-8, whatever the caller's locale: Wine turns a program's wide file names into Unix
# ones through the Unix locale, and without a UTF-8 one (a minimal environment has no LANG at all)
# a name in Polish or Japanese letters cannot be written; C.UTF-8 is built into Debian's C library.
wine_environment() {
  export WINEPREFIX=$1 WINEDEBUG=-all TMPDIR=$2 LC_ALL=C.UTF-8
  export WINEDLLOVERRIDES="mscoree,mshtml=${WINEDLLOVERRIDES:+;$WINEDLLOVERRIDES}"
}
