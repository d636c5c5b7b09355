#!/bin/sh
# The wine prefix started before the tests that run in it:
#   wine_prefix_test.sh WINE_RUN PREFIX
# WINE_RUN --start PREFIX starts the prefix's server and wine's services in
# it (setting a new prefix up first). Then services.exe runs in the prefix
# (one just set up runs two), and no process of wine's there holds this
# script's standard output or error: whoever reads them (ctest) would
# otherwise wait for those processes, which live as long as the server. And
# where setarch can turn it off, every program of wine's there runs without
# address-space randomization (see wine-run.sh).
set -u
wine_run=$1
prefix=$2

sh "$wine_run" --start "$prefix" || { echo "$wine_run --start $prefix failed"; exit 1; }
prefix=$(cd "$prefix" && pwd)

if [ ! -d /proc/self/fd ]; then
  echo "the prefix started; no /proc here to see its processes' streams"
  exit 0
fi
own_output=$(readlink /proc/$$/fd/1)
own_error=$(readlink /proc/$$/fd/2)
fixed_layout=
command -v setarch >/dev/null && setarch "$(uname -m)" -R true 2>/dev/null && fixed_layout=yes

failed=0
services=0
for process in /proc/[0-9]*; do
  # wine-run.sh gives every process of wine's the prefix in its environment.
  tr '\0' '\n' 2>/dev/null <"$process/environ" | grep -qxF "WINEPREFIX=$prefix" || continue
  name=$(cat "$process/comm" 2>/dev/null) || continue
  [ "$name" = services.exe ] && services=$((services + 1))
  # The personality's ADDR_NO_RANDOMIZE (0x0040000); the server is no
  # program of wine's and keeps the layout it was given.
  personality=$(cat "$process/personality" 2>/dev/null) || continue
  case $name in wineserver*) ;; *)
    if [ -n "$fixed_layout" ] && [ $((0x$personality & 0x0040000)) -eq 0 ]; then
      echo "${process#/proc/} $name: address space randomized (personality $personality)"
      failed=1
    fi ;;
  esac
  for descriptor in 0 1 2; do
    stream=$(readlink "$process/fd/$descriptor" 2>/dev/null) || continue
    if [ "$stream" = "$own_output" ] || [ "$stream" = "$own_error" ]; then
      echo "${process#/proc/} $name: descriptor $descriptor is this test's $stream"
      failed=1
    fi
  done
done
if [ "$services" -eq 0 ]; then
  echo "no services.exe in the prefix"
  failed=1
fi
[ "$failed" -eq 0 ] && echo "the prefix's services run, on none of this test's streams${fixed_layout:+, unrandomized}"
exit "$failed"
