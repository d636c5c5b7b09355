#!/bin/sh
# A program run by the emulator runs without address-space randomization,
# where setarch can turn it off (see wine-run.sh):
#   fixed_layout_test.sh PROGRAM EMULATOR [ARGUMENT...]
# PROGRAM is the limited-rows build, run for enough rows to fill the pipe it
# writes to: it waits there, alive, while its process is looked at, and then
# its output is read to the end.
set -u
program=$1
shift

if [ ! -d /proc/self ] || ! command -v setarch >/dev/null || ! setarch "$(uname -m)" -R true 2>/dev/null; then
  echo "setarch cannot turn address-space randomization off here: nothing to check"
  exit 0
fi

folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
mkfifo "$folder/rows"
# The program's processes carry a mark of this run in their environment
# (a 32-bit program runs in a process of its own, started by the emulator's
# start.exe). Once its first byte is read, the program is running, and it
# cannot end before the rest is: its output is more than a pipe holds.
mark="ELIMIT_LAYOUT_CHECK=$$"
env "$mark" "$@" "$program" 3000 >"$folder/rows" &
runner=$!
exec 3<"$folder/rows"

failed=0
seen=0
if [ "$(dd bs=1 count=1 <&3 2>/dev/null | wc -c)" -eq 1 ]; then
  for environment in $(grep -lzx "$mark" /proc/[0-9]*/environ 2>/dev/null); do
    process=${environment%/environ}
    name=$(cat "$process/comm" 2>/dev/null) || continue
    case $name in elimit_limited*) ;; *) continue ;; esac
    seen=$((seen + 1))
    personality=$(cat "$process/personality")
    heap=$(grep '\[heap\]' "$process/maps")
    # ADDR_NO_RANDOMIZE is 0x0040000.
    if [ $((0x$personality & 0x0040000)) -eq 0 ]; then
      echo "the program runs with its address space randomized (personality $personality)"
      failed=1
    fi
  done
fi
if [ "$seen" -eq 0 ]; then
  echo "the program was never seen running"
  failed=1
fi

bytes=$(($(wc -c <&3) + 1))
exec 3<&-
wait "$runner"
status=$?
if [ "$status" -ne 0 ] || [ "$bytes" -lt 65536 ]; then
  echo "the program ended with status $status after $bytes bytes"
  failed=1
fi
[ "$failed" -eq 0 ] && echo "the program ran unrandomized, its heap at ${heap%% *}, and wrote $bytes bytes"
exit "$failed"
