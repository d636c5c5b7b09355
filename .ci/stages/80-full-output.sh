#!/usr/bin/env bash
# The whole run of every build CI makes against the digest in
# tests/full_output.sha256 (the test FullOutput.MatchesItsDigest, label
# long): each target's default build with its widest kernels (the README's,
# portable, i686, aarch64 under qemu-user and both Windows programs under
# wine), and each build capped at a narrower kernel (every configure preset
# that sets ELIMIT_WIDEST_KERNEL: x86-64's, i686's, the 32-bit scalar one
# included, and aarch64's). Each build folder the earlier stages made is
# reused; a missing one is configured from its preset. Only the program is
# built for the run. The output goes to a file in the build folder, removed
# after.
set -euo pipefail
cd "$(dirname "$0")/../.."
source .ci/lib.sh

want python3 python3
want g++-i686-linux-gnu i686-linux-gnu-g++
want g++-aarch64-linux-gnu aarch64-linux-gnu-g++
want qemu-user qemu-aarch64
want googletest /usr/src/googletest/CMakeLists.txt
want g++-mingw-w64-x86-64-posix x86_64-w64-mingw32-g++-posix
want g++-mingw-w64-i686-posix i686-w64-mingw32-g++-posix
want wine64 /usr/lib/wine/wine64
want wine wine
install_wanted
want_architecture i386
want wine32:i386 /usr/lib/wine/wine
install_wanted

# The kernel caps, as CMakePresets.json lists them.
mapfile -t kernel_caps < <(python3 -c '
import json
for preset in json.load(open("CMakePresets.json"))["configurePresets"]:
    if "ELIMIT_WIDEST_KERNEL" in preset.get("cacheVariables", {}):
        print(preset["name"])')
builds=(default "${kernel_caps[@]}" portable i686 aarch64 windows-x86_64 windows-i686)

full_run() {
  local preset=$1 folder=build-$1
  [ "$preset" = default ] && folder=build
  [ -e "$folder/CMakeCache.txt" ] || cmake --preset "$preset"
  cmake --build "$folder" --target elimit
  ctest --test-dir "$folder" --output-on-failure -L long -R '^FullOutput\.'
}

for preset in "${builds[@]}"; do
  part "full run: $preset" full_run "$preset"
done
