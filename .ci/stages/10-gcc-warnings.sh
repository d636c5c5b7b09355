#!/usr/bin/env bash
# GCC, the README's build, with every warning an error. The suite has just run
# on this compiler and these flags, so this build only compiles.
set -euo pipefail
cd "$(dirname "$0")/../.."
source .ci/lib.sh
want g++ g++
install_wanted

cmake --workflow --preset gcc-warnings
