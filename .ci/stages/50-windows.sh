#!/usr/bin/env bash
# Windows, 64 bits: elimit.exe cross-built with mingw-w64, its suite run under
# wine (each test program through cmake/wine-run.sh, in the build's own wine
# prefix), and its package, elimit-VERSION-win64.zip, checked.
set -euo pipefail
cd "$(dirname "$0")/../.."
source .ci/lib.sh

want g++-mingw-w64-x86-64-posix x86_64-w64-mingw32-g++-posix
want wine64 /usr/lib/wine/wine64
want wine wine
want googletest /usr/src/googletest/CMakeLists.txt
want file file
install_wanted

cmake --workflow --preset windows-x86_64
bash .ci/check-packages.sh build-windows-x86_64/packages/elimit-*-win64.zip

# The prefix's wineserver would end a few seconds after its last program;
# the stage stops it itself.
WINEPREFIX="$PWD/build-windows-x86_64/wine-prefix" /usr/lib/wine/wineserver -k 2> /dev/null || true
