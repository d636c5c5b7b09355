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
# The emulator execs the program in its own process: $! becomes the
# program's process once it runs.
"$@" "$program" 3000 >"$folder/rows" &
runner=$!
exec 3<"$folder/rows"

failed=0
name=
while kill -0 "$runner" 2>/dev/null; do
  name=$(cat "/proc/$runner/comm" 2>/dev/null) || break
  case $name in elimit_limited*) break ;; esac
  sleep 0.05
done
case $name in
  elimit_limited*)
    personality=$(cat "/proc/$runner/personality")
    heap=$(grep '\[heap\]' "/proc/$runner/maps")
    # ADDR_NO_RANDOMIZE is 0x0040000.
    if [ $((0x$personality & 0x0040000)) -eq 0 ]; then
      echo "the program runs with its address space randomized (personality $personality)"
      failed=1
    fi ;;
  *)
    echo "the program was never seen running (last seen as \"$name\")"
    failed=1 ;;
esac

bytes=$(wc -c <&3)
exec 3<&-
wait "$runner"
status=$?
if [ "$status" -ne 0 ] || [ "$bytes" -lt 65536 ]; then
  echo "the program ended with status $status after $bytes bytes"
  failed=1
fi
[ "$failed" -eq 0 ] && echo "the program ran unrandomized, its heap at ${heap%% *}, and wrote $bytes bytes"
exit "$failed"
