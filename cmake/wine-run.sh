#!/bin/sh
# Runs a Windows program under wine, quietly, in the given wine prefix:
#   wine-run.sh PREFIX PROGRAM [ARGUMENT...]
#   wine-run.sh --stop PREFIX
# The cross builds' tests run through this (see mingw-w64.cmake), and so can
# elimit.exe by hand.
#
# The prefix's wineserver is started here, on no stream of the caller's, and
# outlives its last program by a few seconds: started by wine itself, it would
# keep the first program's standard output and error open, and whoever reads
# them (ctest) would wait for it. A new prefix is set up once, by one caller
# at a time.
set -e
[ $# -ge 2 ] || { echo "usage: wine-run.sh PREFIX PROGRAM [ARGUMENT...] | wine-run.sh --stop PREFIX" >&2; exit 2; }
stop=
if [ "$1" = --stop ]; then
  stop=yes
  shift
fi
mkdir -p "$1"
WINEPREFIX=$(cd "$1" && pwd)
shift
export WINEPREFIX
export WINEDEBUG=-all
# No .NET runtime or HTML engine is wanted; without this a new prefix offers
# to install them.
export WINEDLLOVERRIDES="mscoree,mshtml="

first_of() {
  for candidate in "$@"; do
    if [ -n "$candidate" ] && [ -x "$candidate" ]; then echo "$candidate"; return 0; fi
  done
  return 1
}
wine=$(first_of /usr/lib/wine/wine64 "$(command -v wine64 || true)" "$(command -v wine || true)") ||
  { echo "wine-run.sh: wine is not installed" >&2; exit 127; }
server=$(first_of /usr/lib/wine/wineserver "$(command -v wineserver || true)") ||
  { echo "wine-run.sh: wineserver is not installed" >&2; exit 127; }

# --stop: the prefix's server ends now, and with it every program and
# service of wine's in the prefix (the tests end with this).
if [ -n "$stop" ]; then
  "$server" -k </dev/null >/dev/null 2>&1 || true
  exit 0
fi

# Fails, harmlessly, when the prefix's server is already running.
"$server" -p15 </dev/null >/dev/null 2>&1 || true

ready=$WINEPREFIX/.elimit-prefix-ready
if [ ! -e "$ready" ]; then
  flock -o "$WINEPREFIX/.elimit-prefix-lock" sh -c '
    [ -e "$3" ] || { "$1" wineboot --init && touch "$3"; } </dev/null >/dev/null 2>&1' \
    sh "$wine" "$WINEPREFIX" "$ready" ||
    { echo "wine-run.sh: the wine prefix $WINEPREFIX could not be set up" >&2; exit 1; }
fi

exec "$wine" "$@"
