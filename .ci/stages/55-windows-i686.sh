#!/usr/bin/env bash
# Windows, 32 bits on x86, the program as the system is meant to be: elimit.exe
# cross-built with mingw-w64 for i686, its suite run under wine's 32-bit part
# (which comes from the i386 architecture), and its package,
# elimit-VERSION-win32.zip, checked.
set -euo pipefail
cd "$(dirname "$0")/../.."
source .ci/lib.sh

want_architecture i386
want g++-mingw-w64-i686-posix i686-w64-mingw32-g++-posix
want wine32:i386 /usr/lib/wine/wine
windows_stage windows-i686 win32
