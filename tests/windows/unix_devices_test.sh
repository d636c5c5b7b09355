#!/bin/sh
# The cross-built program under wine on the build machine's own devices:
#   unix_devices_test.sh PROGRAM EMULATOR [ARGUMENT...]
# PROGRAM is the limited-rows build. /dev/full takes no byte: exit status 1
# and one line on standard error, "elimit: write error: " and the system's
# text, ending in CR LF. /dev/null takes everything: status 0, nothing on
# standard error.
set -u
program=$1
shift
error=$(mktemp)
trap 'rm -f "$error"' EXIT
failed=0

"$@" "$program" 5 >/dev/full 2>"$error"
status=$?
lines=$(wc -l <"$error")
if [ "$status" -ne 1 ] || [ "$lines" -ne 1 ] || ! grep -q '^elimit: write error: .*[^ ]'"$(printf '\r')"'$' "$error"; then
  echo "/dev/full: exit status $status, standard error:"
  od -c "$error" | head -20
  failed=1
fi

"$@" "$program" 5 >/dev/null 2>"$error"
status=$?
if [ "$status" -ne 0 ] || [ -s "$error" ]; then
  echo "/dev/null: exit status $status, standard error:"
  od -c "$error" | head -20
  failed=1
fi

[ "$failed" -eq 0 ] && echo "/dev/full and /dev/null as expected"
exit "$failed"
