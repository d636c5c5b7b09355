#!/usr/bin/env bash
# The Linux packages from the README's build (build/), by the default
# workflow (configure, build, the default suite, package):
# elimit-VERSION-Linux.tar.gz and elimit_VERSION-1_ARCH.deb, what each holds,
# and Debian's checker on the .deb. The Windows stages check their own
# packages.
set -euo pipefail
cd "$(dirname "$0")/../.."
source .ci/lib.sh
want dpkg-dev dpkg-shlibdeps
want file file
want lintian lintian
want man-db man
install_wanted

cmake --workflow --preset default
bash .ci/check-packages.sh build/packages/elimit-*-Linux.tar.gz build/packages/elimit_*.deb
deb=$(ls build/packages/elimit_*.deb)

# No error from lintian; its warnings are shown. (Run as root, it says that
# it would rather not be.)
lintian --fail-on error "$deb" 2> >(grep -v 'running with root privileges' >&2)
echo "  lintian finds no error in $deb"

# The .deb installs as a user would install it: the program and the tools on
# PATH, their manual pages shown by man; then it is removed again, and with
# it the pages that man keeps formatted in its cache.
man_cache_left() {
  find /var/cache/man -name 'elimit*.1*' 2> /dev/null
}
remove_package() {
  dpkg -r elimit > /dev/null
  man_cache_left | xargs -r rm -f
}
dpkg -i "$deb" > /dev/null
trap remove_package EXIT
[ "$(command -v elimit)" = /usr/bin/elimit ]
(elimit || true) | head -c 13 | iconv -f CP932 -t UTF-8 | grep -qx '対数eの近似値'
# The tools by their installed names, on a saved output of the first rows.
saved=$(mktemp -d)
(elimit || true) | head -c 100000 > "$saved/output.txt"
elimit-progress < "$saved/output.txt" | cmp -s - "$saved/output.txt"
elimit-plot -o "$saved/p.png" "$saved/output.txt" > /dev/null
[ -s "$saved/p.png" ]
rm -rf "$saved"
for command in elimit elimit-progress elimit-plot; do
  MANPAGER=cat man "$command" 2> /dev/null | grep -q 'EXAMPLES'
done
trap - EXIT
remove_package
[ ! -e /usr/bin/elimit ] && [ ! -e /usr/share/doc/elimit ] && [ ! -e /usr/share/elimit ] &&
  [ -z "$(man_cache_left)" ]
echo "  $deb installs; the tools run by their names; man shows each page; removed, it leaves nothing behind"
