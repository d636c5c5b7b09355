#!/usr/bin/env bash
# The tests that run threads, the rows in parallel and the whole program,
# under ThreadSanitizer, built by Clang. A race report makes the process exit
# with a failure status and writes to standard error, which the tests check.
set -euo pipefail
source .ci/lib.sh
want clang clang++
install_wanted
want libclang-rt-dev "$(clang++ -print-resource-dir)/lib/linux/libclang_rt.tsan-$(uname -m).a"
install_wanted

cmake -S . -B build-tsan -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DELIMIT_SANITIZE=thread -DELIMIT_WERROR=ON -DELIMIT_BUILD_BENCH=OFF -DELIMIT_TOOL_TESTS=OFF
cmake --build build-tsan -j"$(nproc)" --target elimit_tests program_tests

# This ThreadSanitizer finds no room for its shadow memory where the kernel
# randomises more than 28 bits of mmap addresses; there the tests run without
# address randomisation.
launch=()
if [ "$(cat /proc/sys/vm/mmap_rnd_bits 2>/dev/null || echo 0)" -gt 28 ]; then
  launch=(setarch "$(uname -m)" -R)
fi
"${launch[@]}" ctest --test-dir build-tsan --output-on-failure -j"$(nproc)" -R '^(ParallelRows|ProgramTest)\.'
