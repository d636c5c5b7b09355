#!/usr/bin/env bash
# CI for the other targets: the default suite built with the portable 128-bit
# integer on this machine, for i686 (32-bit x86, run by this kernel as it is)
# and for aarch64 (run under qemu-user). Installs the cross compilers, qemu
# and the GoogleTest sources when missing.
set -euo pipefail
cd "$(dirname "$0")/../.."
source .ci/lib.sh

want g++-i686-linux-gnu i686-linux-gnu-g++
want g++-aarch64-linux-gnu aarch64-linux-gnu-g++
want qemu-user qemu-aarch64
want googletest /usr/src/googletest/CMakeLists.txt
install_wanted

jobs="$(nproc)"
suite() {  # build directory, then the configure arguments
  local dir="$1"
  shift
  echo "=== $dir: $*"
  cmake -S . -B "$dir" "$@"
  cmake --build "$dir" -j"$jobs"
  ctest --test-dir "$dir" --output-on-failure -j"$jobs" -LE long
}

suite build-portable -DELIMIT_PORTABLE_UINT128=ON -DELIMIT_TOOL_TESTS=OFF
suite build-i686 --toolchain cmake/i686-linux-gnu.cmake
suite build-aarch64 --toolchain cmake/aarch64-linux-gnu.cmake
