#!/usr/bin/env bash
# Windows, 64 bits: elimit.exe cross-built with mingw-w64, its suite run under
# wine (each test program through cmake/wine-run.sh, in the build's own wine
# prefix), and its package, elimit-VERSION-win64.zip, checked.
set -euo pipefail
cd "$(dirname "$0")/../.."
source .ci/lib.sh

want g++-mingw-w64-x86-64-posix x86_64-w64-mingw32-g++-posix
windows_stage windows-x86_64 win64
