#!/usr/bin/env bash
# Windows: elimit.exe cross-built with mingw-w64 and its suite run under
# wine, by the README's Windows command. The wine session script starts a
# persistent wineserver before ctest and stops it afterwards, also when a
# test fails.
set -euo pipefail
cd "$(dirname "$0")/../.."
source .ci/lib.sh

want g++-mingw-w64-x86-64-posix x86_64-w64-mingw32-g++-posix
want wine64 /usr/lib/wine/wine64
want wine wine
want googletest /usr/src/googletest/CMakeLists.txt
install_wanted

cmake -S . -B build-windows --toolchain cmake/mingw-w64-x86_64.cmake && cmake --build build-windows -j"$(nproc)" && cmake/wine-session.sh build-windows ctest --test-dir build-windows --output-on-failure -j"$(nproc)" -LE long
