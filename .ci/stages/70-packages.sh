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
