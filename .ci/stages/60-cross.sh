#!/usr/bin/env bash
# CI for the other targets: the default suite built with the portable 128-bit
# integer on this machine, capped at the scalar kernels and at avx2 on this
# machine, for i686 (32-bit x86, run by this kernel as it is) and for aarch64
# (run under qemu-user). Installs the cross compilers, qemu
# and the GoogleTest sources when missing.
set -euo pipefail
cd "$(dirname "$0")/../.."
source .ci/lib.sh

want g++-i686-linux-gnu i686-linux-gnu-g++
want g++-aarch64-linux-gnu aarch64-linux-gnu-g++
want qemu-user qemu-aarch64
want googletest /usr/src/googletest/CMakeLists.txt
install_wanted

for preset in portable scalar avx2 i686 aarch64; do
  part "$preset" cmake --workflow --preset "$preset"
done
