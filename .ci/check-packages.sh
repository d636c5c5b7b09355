#!/usr/bin/env bash
# Checks what each package holds, by the kind its name gives:
#   .ci/check-packages.sh PACKAGE...
#   elimit-V-Linux.tar.gz  bin/elimit, its companion bin/elimit-kernels, the tools
#                          bin/elimit-progress and bin/elimit-plot
#                          with their code (tools/*.py) in share/elimit/, a manual page per
#                          command (doc/*.1) in share/man/man1/ and share/doc/elimit/copyright
#                          under elimit-V-Linux/; no uninstaller
#   elimit_V-R_ARCH.deb    the same under usr/ and usr/share/doc/elimit/changelog.Debian.gz,
#                          for this machine's architecture, with its runtime libraries and
#                          python3 as dependencies, numpy and matplotlib as recommendations,
#                          and a maintainer's contact
#   elimit-V-win64.zip     elimit.exe (64-bit console program), elimit-kernels.exe, README.txt and LICENSE.txt
#                          under elimit-V-win64/
#   elimit-V-win32.zip     elimit.exe (32-bit x86 console program), elimit-kernels.exe, README.txt and LICENSE.txt
#                          under elimit-V-win32/
# Each package's contents are listed; the script fails on any difference.
# The Linux program is run far enough to see its banner, the progress meter
# on that; each manual page must be its doc/*.1 compressed as Debian does it
# (gzip -9n), the copyright file
# doc/debian/copyright, the changelog doc/debian/changelog compressed the
# same way; README.txt must have CR LF line ends and say how to run the
# program (chcp 932), LICENSE.txt must be LICENSE with CR LF line ends.
set -euo pipefail
cd "$(dirname "$0")/.."
[ $# -gt 0 ] || { echo "usage: .ci/check-packages.sh PACKAGE..." >&2; exit 2; }

failures=0
fail() { echo "  FAILED: $*"; failures=$((failures + 1)); }

# Compares the list of files (not folders) in a package with the expected one.
same_files() {  # listing, then the expected paths
  local listing=$1
  shift
  local expected
  expected=$(printf '%s\n' "$@" | sort)
  echo "$listing" | sed 's/^/  /'
  [ "$(echo "$listing" | grep -v '/$' | sed 's|^\./||' | sort)" = "$expected" ] ||
    fail "the files are not: $*"
}

# The first line of the program's banner, as UTF-8.
banner_of() {
  ("$1" || true) | head -c 13 | iconv -f CP932 -t UTF-8
}

# Whether a file is the given source compressed by gzip -9n.
compressed_from() {  # file, source
  cmp -s "$1" <(gzip -9n -c "$2")
}

# The files of the Linux packages, under a folder: the program, the tools,
# the manual pages and the copyright file.
linux_files() {  # folder
  local page code
  printf '%s\n' "$1/bin/elimit" "$1/bin/elimit-kernels" "$1/bin/elimit-progress" "$1/bin/elimit-plot" \
    "$1/share/doc/elimit/copyright"
  for page in doc/*.1; do echo "$1/share/man/man1/$(basename "$page").gz"; done
  for code in tools/*.py; do echo "$1/share/elimit/$(basename "$code")"; done
}

check_linux_program() {  # folder holding bin/ and share/
  local folder=$1 page code
  [ "$(banner_of "$folder/bin/elimit")" = "対数eの近似値" ] || fail "bin/elimit does not start with the banner"
  [ "$(("$folder/bin/elimit" || true) | head -c 13 | "$folder/bin/elimit-progress" |
    iconv -f CP932 -t UTF-8)" = "対数eの近似値" ] || fail "bin/elimit-progress does not pass the banner"
  for page in doc/*.1; do
    compressed_from "$folder/share/man/man1/$(basename "$page").gz" "$page" ||
      fail "the manual page $(basename "$page") is not $page compressed by gzip -9n"
  done
  for code in tools/*.py; do
    cmp -s "$folder/share/elimit/$(basename "$code")" "$code" || fail "share/elimit/$(basename "$code") is not $code"
  done
  cmp -s "$folder/share/doc/elimit/copyright" doc/debian/copyright ||
    fail "the copyright file is not doc/debian/copyright"
}

check_tar() {
  local package=$1 stem
  stem=$(basename "$package" .tar.gz)
  # shellcheck disable=SC2046 # one path a line, none with a space
  same_files "$(tar -tzf "$package")" $(linux_files "$stem")
  tar -xzf "$package" -C "$scratch"
  check_linux_program "$scratch/$stem"
}

check_deb() {
  local package=$1 architecture
  # shellcheck disable=SC2046 # one path a line, none with a space
  same_files "$(dpkg-deb --fsys-tarfile "$package" | tar -t)" $(linux_files usr) \
    usr/share/doc/elimit/changelog.Debian.gz
  dpkg-deb --field "$package" Package Version Architecture Maintainer Depends Recommends | sed 's/^/  /'
  dpkg-deb --field "$package" Maintainer | grep -qE '^[^<>]+ <[^<>@ ]+@[^<>@ ]+>$' ||
    fail "the maintainer is not 'Name <address>'"
  [ "$(dpkg-deb --field "$package" Package)" = elimit ] || fail "the package is not called elimit"
  architecture=$(dpkg-deb --field "$package" Architecture)
  [ "$architecture" = "$(dpkg --print-architecture)" ] || fail "built for $architecture"
  dpkg-deb --field "$package" Depends | grep -q 'libc6' || fail "no dependency on the C library"
  dpkg-deb --field "$package" Depends | grep -qE '(^|, )python3(,|$)' || fail "no dependency on python3"
  [ "$(dpkg-deb --field "$package" Recommends)" = "python3-numpy, python3-matplotlib" ] ||
    fail "numpy and matplotlib are not recommended"
  dpkg-deb -x "$package" "$scratch/deb"
  check_linux_program "$scratch/deb/usr"
  compressed_from "$scratch/deb/usr/share/doc/elimit/changelog.Debian.gz" doc/debian/changelog ||
    fail "the changelog is not doc/debian/changelog compressed by gzip -9n"
}

check_zip() {  # package, then what file(1) must say of elimit.exe
  local package=$1 kind=$2 stem
  stem=$(basename "$package" .zip)
  same_files "$(cmake -E tar tf "$package")" "$stem/README.txt" "$stem/LICENSE.txt" "$stem/elimit.exe" "$stem/elimit-kernels.exe"
  (cd "$scratch" && cmake -E tar xf "$package")
  local program=$scratch/$stem/elimit.exe text=$scratch/$stem/README.txt
  echo "  elimit.exe: $(file -b "$program")"
  file -b "$program" | grep -qF "$kind" || fail "elimit.exe is not: $kind"
  file -b "$scratch/$stem/elimit-kernels.exe" | grep -qF "$kind" || fail "elimit-kernels.exe is not: $kind"
  [ "$(grep -c $'\r$' "$text")" = "$(wc -l <"$text")" ] || fail "README.txt has lines without CR LF"
  grep -q 'chcp 932' "$text" || fail "README.txt does not say chcp 932"
  grep -q '@' "$text" && fail "README.txt has an unreplaced @VARIABLE@"
  cmp -s "$scratch/$stem/LICENSE.txt" <(sed 's/$/\r/' LICENSE) || fail "LICENSE.txt is not LICENSE with CR LF"
  return 0
}

for package in "$@"; do
  echo "== $package"
  [ -f "$package" ] || { fail "no such package"; continue; }
  package=$(cd "$(dirname "$package")" && pwd)/$(basename "$package")
  scratch=$(mktemp -d)
  case $package in
    *-Linux.tar.gz) check_tar "$package" ;;
    *.deb) check_deb "$package" ;;
    *-win64.zip) check_zip "$package" "PE32+ executable (console) x86-64" ;;
    *-win32.zip) check_zip "$package" "PE32 executable (console) Intel 80386" ;;
    *) fail "not a kind of package this script knows" ;;
  esac
  rm -rf "$scratch"
done
[ "$failures" -eq 0 ] || { echo "$failures package check(s) failed"; exit 1; }
echo "every package holds what it should"
