#!/bin/sh
# Runs a command (ctest, or elimit.exe by hand) inside a wine session of the
# cross build in BUILD_DIR:
#   cmake/wine-session.sh BUILD_DIR COMMAND [ARGUMENT...]
# A persistent wineserver is started first, and one program is run to
# create or wake the build's wine prefix (BUILD_DIR/wine-prefix); the server
# is stopped when the command ends, however it ends. Without it the first
# test would start the server, and the server would keep that test's output
# open, so that ctest waited for it.
set -u
[ $# -ge 2 ] || { echo "usage: wine-session.sh BUILD_DIR COMMAND [ARGUMENT...]" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "$1" && pwd) || exit 2
shift

WINEPREFIX=$build/wine-prefix
export WINEPREFIX
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="

server=
for candidate in /usr/lib/wine/wineserver "$(command -v wineserver || true)"; do
  if [ -n "$candidate" ] && [ -x "$candidate" ]; then server=$candidate; break; fi
done
[ -n "$server" ] || { echo "wine-session.sh: wineserver is not installed" >&2; exit 127; }

mkdir -p "$WINEPREFIX"
stop() { "$server" -k >/dev/null 2>&1 || true; }
trap stop EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

"$server" -p </dev/null >/dev/null 2>&1 || { echo "wine-session.sh: wineserver did not start" >&2; exit 1; }
"$here/wine-run.sh" "$WINEPREFIX" wineboot --init </dev/null >/dev/null 2>&1 ||
  { echo "wine-session.sh: the wine prefix $WINEPREFIX could not be set up" >&2; exit 1; }

"$@"
