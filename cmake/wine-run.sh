#!/bin/sh
# Runs a Windows program under wine, quietly, in the given wine prefix:
#   wine-run.sh PREFIX PROGRAM [ARGUMENT...]
#   wine-run.sh --start PREFIX
#   wine-run.sh --stop PREFIX
# The cross builds' tests run through this (see mingw-w64.cmake), and so can
# elimit.exe by hand.
#
# Before the program, the prefix's wineserver and wine's services in it
# (services.exe, explorer.exe, plugplay.exe, winedevice.exe...) are started
# here, on null standard streams, by one caller at a time; --start does only
# that. Started by the program's own wine, they would keep its standard
# output and error open for as long as the server lives, and whoever reads
# them (ctest) would wait for them. The server outlives its last program by
# 15 seconds and then ends them all; the next caller starts them again. A
# new prefix is set up (wineboot --init) in the same step.
set -e
usage="usage: wine-run.sh PREFIX PROGRAM [ARGUMENT...] | wine-run.sh --start PREFIX | wine-run.sh --stop PREFIX"
[ $# -ge 2 ] || { echo "$usage" >&2; exit 2; }
step=run
case $1 in
  --start|--stop) step=${1#--}; shift ;;
  -*) echo "$usage" >&2; exit 2 ;;
esac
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

# wine's programs run with the address space laid out the same every time
# (setarch -R, inherited by every process they start). wine places the
# shared user data at 0x7ffe0000, late, after its loader has used the heap;
# without a preloader (Debian's wine has none) that heap starts anywhere in
# the gigabyte above the loader, which sits at 0x7d000000, and now and then
# it holds that page: the program then ends at once with status 1, its only
# message ("failed to map the shared user data: c0000018") silenced by
# WINEDEBUG=-all. Unrandomized, the heap starts right after the loader.
fixed_layout=
if command -v setarch >/dev/null && setarch "$(uname -m)" -R true 2>/dev/null; then
  fixed_layout="setarch $(uname -m) -R"
fi

# --stop: the prefix's server ends now, and with it every program and
# service of wine's in the prefix (the tests end with this).
if [ "$step" = stop ]; then
  "$server" -k </dev/null >/dev/null 2>&1 || true
  exit 0
fi

# wineserver -p15 exits with 0 once it has started the server, with 2 when
# the prefix's server is already running. Under the lock, only the caller
# that started the server runs wineboot, and no other caller's program
# starts before wine's services are up.
flock -o "$WINEPREFIX/.elimit-prefix-lock" sh -c '
  wine=$1 server=$2 ready=$3 fixed_layout=$4
  "$server" -p15 && started=yes || { [ $? -eq 2 ] || exit 1; started=; }
  if [ ! -e "$ready" ]; then
    $fixed_layout "$wine" wineboot --init && touch "$ready"
  elif [ -n "$started" ]; then
    $fixed_layout "$wine" wineboot
  fi' sh "$wine" "$server" "$WINEPREFIX/.elimit-prefix-ready" "$fixed_layout" </dev/null >/dev/null 2>&1 ||
  { echo "wine-run.sh: the wine prefix $WINEPREFIX could not be started" >&2; exit 1; }

[ "$step" = start ] && exit 0
exec $fixed_layout "$wine" "$@"
