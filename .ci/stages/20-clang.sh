#!/usr/bin/env bash
# Clang, with every warning an error, and the default suite on its build.
set -euo pipefail
cd "$(dirname "$0")/../.."
source .ci/lib.sh
want clang clang++
install_wanted

cmake --workflow --preset clang
