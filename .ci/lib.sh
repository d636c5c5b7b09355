# Shared by .ci/run and the stages: install what a fresh Debian machine lacks.
#   want PACKAGE PROBE   PROBE is a command name or an absolute path
#   install_wanted       installs every wanted package whose probe failed

ci_missing=()

want() {
  local package=$1 probe=$2
  if [[ $probe == /* ]]; then
    [ -e "$probe" ] || ci_missing+=("$package")
  else
    command -v "$probe" >/dev/null || ci_missing+=("$package")
  fi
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
