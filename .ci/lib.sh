# Shared by .ci/run and the stages: install what a fresh Debian machine lacks,
# and put each part of the run's log between a header and a time line.
#   want PACKAGE PROBE       PROBE is a command name or an absolute path
#   want_architecture ARCH   packages of another architecture (PACKAGE:ARCH) may be wanted
#   install_wanted           installs every wanted package whose probe failed
#   part NAME COMMAND...     runs the command between "== NAME" and "== NAME passed in N s"

ci_missing=()

want() {
  local package=$1 probe=$2
  if [[ $probe == /* ]]; then
    [ -e "$probe" ] || ci_missing+=("$package")
  else
    command -v "$probe" >/dev/null || ci_missing+=("$package")
  fi
}

want_architecture() {
  local architecture=$1
  [ "$(dpkg --print-architecture)" = "$architecture" ] && return 0
  dpkg --print-foreign-architectures | grep -qx "$architecture" && return 0
  dpkg --add-architecture "$architecture"
  # The package lists must be read again to hold the new architecture.
  unset ELIMIT_CI_APT_UPDATED
}

install_wanted() {
  [ ${#ci_missing[@]} -gt 0 ] || return 0
  export DEBIAN_FRONTEND=noninteractive
  if [ -z "${ELIMIT_CI_APT_UPDATED:-}" ]; then
    apt-get update -qq
    export ELIMIT_CI_APT_UPDATED=1
  fi
  apt-get install -y -qq "${ci_missing[@]}"
  ci_missing=()
}

part() {
  local name=$1 start=$SECONDS
  shift
  echo "== $name"
  "$@" || { echo "== $name failed after $((SECONDS - start)) s"; return 1; }
  echo "== $name passed in $((SECONDS - start)) s"
}

# The builds and their tests use every CPU unless told otherwise.
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}
export CTEST_PARALLEL_LEVEL=${CTEST_PARALLEL_LEVEL:-$(nproc)}

# A Windows build: what wine and mingw-w64 need for every word size, the
# preset's workflow (its suite under wine), its zip package checked, and the
# wine prefix's server stopped (it would end a few seconds after its last
# program; the stage stops it itself).
#   windows_stage PRESET ZIP_SUFFIX   e.g. windows_stage windows-i686 win32
windows_stage() {
  local preset=$1 suffix=$2
  want wine64 /usr/lib/wine/wine64
  want wine wine
  want googletest /usr/src/googletest/CMakeLists.txt
  want file file
  install_wanted
  cmake --workflow --preset "$preset"
  bash .ci/check-packages.sh "build-$preset"/packages/elimit-*-"$suffix".zip
  WINEPREFIX="$PWD/build-$preset/wine-prefix" /usr/lib/wine/wineserver -k 2> /dev/null || true
}
