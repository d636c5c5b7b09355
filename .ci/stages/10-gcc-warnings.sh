#!/usr/bin/env bash
# GCC, the README's build, with every warning an error. The suite has just run
# on this compiler and these flags, so this build only compiles.
set -euo pipefail
source .ci/lib.sh
want g++ g++
install_wanted

cmake -S . -B build-gcc-werror -DCMAKE_CXX_COMPILER=g++ -DELIMIT_WERROR=ON -DELIMIT_TOOL_TESTS=OFF
cmake --build build-gcc-werror -j"$(nproc)"
