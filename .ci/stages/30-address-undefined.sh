#!/usr/bin/env bash
# The default suite under AddressSanitizer (with LeakSanitizer) and
# UndefinedBehaviorSanitizer, built by Clang: any finding ends the process
# that made it, and so fails its test.
set -euo pipefail
cd "$(dirname "$0")/../.."
source .ci/lib.sh
want clang clang++
install_wanted
want libclang-rt-dev "$(clang++ -print-resource-dir)/lib/linux/libclang_rt.asan-$(uname -m).a"
install_wanted

cmake --workflow --preset asan-ubsan
