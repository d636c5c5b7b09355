#!/usr/bin/env bash
# The default suite under AddressSanitizer (with LeakSanitizer) and
# UndefinedBehaviorSanitizer, built by Clang: any finding ends the process
# that made it, and so fails its test.
set -euo pipefail
source .ci/lib.sh
want clang clang++
install_wanted
want libclang-rt-dev "$(clang++ -print-resource-dir)/lib/linux/libclang_rt.asan-$(uname -m).a"
install_wanted

cmake -S . -B build-asan -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DELIMIT_SANITIZE=address,undefined -DELIMIT_WERROR=ON -DELIMIT_BUILD_BENCH=OFF -DELIMIT_TOOL_TESTS=OFF
cmake --build build-asan -j"$(nproc)"
ctest --test-dir build-asan --output-on-failure -j"$(nproc)" -LE long
