#!/bin/sh
# Install, package, uninstall, as a user would: `cmake --install` into a
# staging folder that already holds files and folders of others, the
# installed tools run by their names on a saved output, cpack from the same
# build, then share/elimit/uninstall. Afterwards the folder must hold exactly
# what it held before: nothing of the install is left, nothing else is gone,
# and packaging has neither changed the install nor packed the uninstaller.
# Then an install made twice, over a file that a package owns: the uninstall
# leaves that file alone.
#   install_uninstall_test.sh BUILD WORK CPACK LIMITED_ROWS_PROGRAM
set -eu
build=$1 work=$2 cpack=$3 rows_program=$4
rm -rf "$work"
mkdir -p "$work"
stage=$work/stage
prefix=$stage/usr/local
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

# Every path under the staging folder, folders included, with its kind.
listing() {
  (cd "$stage" && find . -printf '%y %p\n' | LC_ALL=C sort)
}
install_here() {
  DESTDIR=$stage cmake --install "$build" > "$work/install.log" 2>&1 ||
    { cat "$work/install.log"; exit 1; }
}

# Others' files and folders where the install puts its own: a program in
# bin/, a page in share/man/man1/, an empty share/doc/.
mkdir -p "$prefix/bin" "$prefix/share/man/man1" "$prefix/share/doc"
echo theirs > "$prefix/bin/theirs"
echo page > "$prefix/share/man/man1/theirs.1.gz"
before=$(listing)

install_here
"$rows_program" 40 > "$work/output.txt"
PATH=$prefix/bin:$PATH
elimit-progress < "$work/output.txt" > "$work/copy.txt" || fail "elimit-progress failed"
cmp -s "$work/output.txt" "$work/copy.txt" || fail "elimit-progress changed the bytes"
if /usr/bin/python3 -c 'import numpy, matplotlib' 2> /dev/null; then
  elimit-plot -o "$work/p.png" "$work/output.txt" > /dev/null || fail "elimit-plot failed"
  [ -s "$work/p.png" ] || fail "elimit-plot drew no picture"
fi
installed=$(listing)

# Packaging from the same build: it installs into a folder of its own.
"$cpack" --config "$build/CPackConfig.cmake" -G TGZ -B "$work/packages" > "$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; exit 1; }
[ "$(listing)" = "$installed" ] || fail "packaging changed the install"
package=$(ls "$work"/packages/elimit-*-Linux.tar.gz)
tar -tzf "$package" > "$work/packed.txt"
grep -q '/bin/elimit-progress$' "$work/packed.txt" || fail "the package has no elimit-progress"
if grep -qE '/share/elimit/(uninstall|installed-files)$' "$work/packed.txt"; then
  fail "the package holds the uninstaller"
fi
# The package's tools run from wherever it is unpacked.
mkdir "$work/unpacked"
tar -xzf "$package" -C "$work/unpacked"
"$work"/unpacked/elimit-*/bin/elimit-progress < "$work/output.txt" > "$work/copy.txt" ||
  fail "the package's elimit-progress failed"
cmp -s "$work/output.txt" "$work/copy.txt" || fail "the package's elimit-progress changed the bytes"

"$prefix/share/elimit/uninstall" || fail "uninstall failed"
after=$(listing)
[ "$after" = "$before" ] || {
  fail "after the uninstall the staging folder is not as before"
  printf '%s\n' "$before" > "$work/before.txt"
  printf '%s\n' "$after" > "$work/after.txt"
  diff "$work/before.txt" "$work/after.txt" || true
}

# Installed twice, the program over a package's: the package database (a
# stand-in for dpkg-query) owns bin/elimit, which the uninstall leaves.
mkdir "$work/package-database"
cat > "$work/package-database/dpkg-query" << END
#!/bin/sh
[ "\$1" = -S ] && [ "\$2" = "$prefix/bin/elimit" ] && echo "elimit: \$2" && exit 0
exit 1
END
chmod +x "$work/package-database/dpkg-query"
install_here
install_here
PATH=$work/package-database:$PATH "$prefix/share/elimit/uninstall" 2> "$work/uninstall.err" ||
  fail "uninstall failed"
grep -q "left $prefix/bin/elimit, a package's file" "$work/uninstall.err" ||
  fail "uninstall did not say it left the package's file"
[ "$(listing)" = "$(printf '%s\nf ./usr/local/bin/elimit' "$before" | LC_ALL=C sort)" ] ||
  fail "after the second uninstall the folder holds more or less than before and the package's file"

[ "$failures" -eq 0 ] || exit 1
rm -rf "$work"
echo "installed, packaged, uninstalled: the staging folder is as it was"
