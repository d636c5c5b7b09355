#!/usr/bin/env bash
# The Linux packages from the README's build (build/): elimit-VERSION-Linux.tar.gz
# and elimit_VERSION-1_ARCH.deb, and what each holds. The Windows stages
# check their own packages.
set -euo pipefail
cd "$(dirname "$0")/../.."
source .ci/lib.sh
want dpkg-dev dpkg-shlibdeps
want file file
install_wanted

cmake --preset default
cmake --build --preset default
cpack --preset default
bash .ci/check-packages.sh build/packages/elimit-*-Linux.tar.gz build/packages/elimit_*.deb

# The .deb installs as a user would install it: the program on PATH, its
# manual page shown by man; then it is removed again.
want man-db man
install_wanted
deb=$(ls build/packages/elimit_*.deb)
dpkg -i "$deb"
trap 'dpkg -r elimit > /dev/null' EXIT
[ "$(command -v elimit)" = /usr/bin/elimit ]
(elimit || true) | head -c 13 | iconv -f CP932 -t UTF-8 | grep -qx '対数eの近似値'
MANPAGER=cat man elimit 2> /dev/null | grep -q 'EXAMPLES'
echo "  $deb installs; man elimit shows the page"
