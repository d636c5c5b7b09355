#!/usr/bin/env bash
# CI for the other targets: the default suite built with the portable 128-bit
# integer on this machine, for i686 (32-bit x86, run by this kernel as it is)
# and for aarch64 (run under qemu-user). Installs the cross compilers, qemu
# and the GoogleTest sources when missing.
set -euo pipefail
cd "$(dirname "$0")/.."

need=()
command -v i686-linux-gnu-g++ >/dev/null || need+=(g++-i686-linux-gnu)
command -v aarch64-linux-gnu-g++ >/dev/null || need+=(g++-aarch64-linux-gnu)
command -v qemu-aarch64 >/dev/null || need+=(qemu-user)
[ -f /usr/src/googletest/CMakeLists.txt ] || need+=(googletest)
if [ ${#need[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${need[@]}"
fi

jobs="$(nproc)"
suite() {  # build directory, then the configure arguments
  local dir="$1"
  shift
  echo "=== $dir: $*"
  cmake -S . -B "$dir" "$@"
  cmake --build "$dir" -j"$jobs"
  ctest --test-dir "$dir" --output-on-failure -j"$jobs" -LE long
}

suite build-portable -DELIMIT_PORTABLE_UINT128=ON
suite build-i686 --toolchain cmake/i686-linux-gnu.cmake
suite build-aarch64 --toolchain cmake/aarch64-linux-gnu.cmake
