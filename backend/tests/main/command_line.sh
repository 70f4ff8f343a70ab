#!/bin/sh
# loop-keep --version / --help answer and exit 0 in a clean home and leave it
# empty; an unknown option or argument is refused with a usage line and
# status 64, also without touching the home. No display is given, so a
# start that went on to the windows would fail with another status.
set -u
program=$1
version=$2
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

check() { # expected-status expected-stream pattern args...
  want=$1 stream=$2 pattern=$3
  shift 3
  home=$(mktemp -d)
  env -i PATH="$PATH" HOME="$home" "$program" "$@" >"$home.out" 2>"$home.err"
  got=$?
  [ "$got" = "$want" ] || fail "'$*' exited $got, not $want ($(cat "$home.err"))"
  grep -q -- "$pattern" "$home.$stream" || fail "'$*' did not write '$pattern' to std$stream: $(cat "$home.$stream")"
  [ -z "$(ls -A "$home")" ] || fail "'$*' left files in the home folder: $(cd "$home" && find . | head)"
  rm -rf "$home" "$home.out" "$home.err"
}

check 0 out "^Loop Keep $version\$" --version
check 0 out "^Usage: loop-keep" --help
check 0 out "Loop Keep (by default ~/.local/share/Loop Keep)" -h
check 0 out "^Loop Keep $version\$" --display=:99 --version
check 64 err "unknown option '--bogus'" --bogus
check 64 err "^Usage: loop-keep" --bogus
check 64 err "unexpected argument 'library.gif'" library.gif
check 64 err "unknown option '-x'" --class Loop -x

[ "$failures" = 0 ] && echo "command line: all cases pass"
exit "$failures"
