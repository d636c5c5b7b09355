#!/bin/sh
# Runs a Windows program under wine, quietly, in the given wine prefix:
#   wine-run.sh PREFIX PROGRAM [ARGUMENT...]
# The cross build's tests run through this (see mingw-w64-x86_64.cmake).
set -e
[ $# -ge 2 ] || { echo "usage: wine-run.sh PREFIX PROGRAM [ARGUMENT...]" >&2; exit 2; }
mkdir -p "$1"
WINEPREFIX=$(cd "$1" && pwd)
shift
export WINEPREFIX
export WINEDEBUG=-all
# No .NET runtime or HTML engine is wanted; without this a new prefix offers
# to install them.
export WINEDLLOVERRIDES="mscoree,mshtml="

for wine in /usr/lib/wine/wine64 "$(command -v wine64 || true)" "$(command -v wine || true)"; do
  if [ -n "$wine" ] && [ -x "$wine" ]; then exec "$wine" "$@"; fi
done
echo "wine-run.sh: wine is not installed" >&2
exit 127
