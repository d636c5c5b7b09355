#!/usr/bin/env bash
# Clang, with every warning an error, and the default suite on its build.
set -euo pipefail
source .ci/lib.sh
want clang clang++
install_wanted

cmake -S . -B build-clang -DCMAKE_CXX_COMPILER=clang++ -DELIMIT_WERROR=ON -DELIMIT_TOOL_TESTS=OFF
cmake --build build-clang -j"$(nproc)"
ctest --test-dir build-clang --output-on-failure -j"$(nproc)" -LE long
