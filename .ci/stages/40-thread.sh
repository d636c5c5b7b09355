#!/usr/bin/env bash
# The whole default suite under ThreadSanitizer, built by Clang: every test
# that starts threads (the platform's threads and waits, the rows in flight,
# the program as a process) runs under it, whatever it is called. A race
# report makes the process exit with a failure status and writes to standard
# error, which the tests check.
set -euo pipefail
cd "$(dirname "$0")/../.."
source .ci/lib.sh
want clang clang++
install_wanted
want libclang-rt-dev "$(clang++ -print-resource-dir)/lib/linux/libclang_rt.tsan-$(uname -m).a"
install_wanted

# This ThreadSanitizer finds no room for its shadow memory where the kernel
# randomises more than 28 bits of mmap addresses; there the tests run without
# address randomisation.
launch=()
if [ "$(cat /proc/sys/vm/mmap_rnd_bits 2>/dev/null || echo 0)" -gt 28 ]; then
  launch=(setarch "$(uname -m)" -R)
fi
"${launch[@]}" cmake --workflow --preset tsan
