#!/usr/bin/env bash
# Installs what R200 needs to build, test and run on Debian 12, then builds it.
#   scripts/setup.sh [--sanitize]     build into build/ (or build-asan/ with --sanitize)
# Idempotent: packages already present are not fetched again.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

packages=(
  g++ cmake make pkg-config
  qt6-base-dev qt6-base-dev-tools libqt6sql6-psql qt6-qpa-plugins libgl-dev qt6-translations-l10n
  postgresql-15 postgresql-contrib libpq-dev
  xvfb xauth x11-utils imagemagick poppler-utils fonts-liberation2
  cups-daemon cups-client cups-bsd
  locales
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  if [ "$(id -u)" -ne 0 ]; then
    echo "setup: these packages are missing and installing them needs root: ${missing[*]}" >&2
    exit 1
  fi
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The module's texts and tests use Brazilian Portuguese; make the locale available.
if ! locale -a 2>/dev/null | grep -qi '^pt_BR\.utf8$'; then
  if [ "$(id -u)" -eq 0 ]; then
    sed -i 's/^# *pt_BR.UTF-8 UTF-8/pt_BR.UTF-8 UTF-8/' /etc/locale.gen
    grep -q '^pt_BR.UTF-8 UTF-8' /etc/locale.gen || echo 'pt_BR.UTF-8 UTF-8' >> /etc/locale.gen
    locale-gen >/dev/null
  fi
fi

build=build
flags=()
if [ "${1:-}" = "--sanitize" ]; then
  build=build-asan
  flags+=(-DR200_SANITIZE=ON -DCMAKE_BUILD_TYPE=Debug)
fi
cmake -S "$here" -B "$here/$build" "${flags[@]}" >/dev/null
cmake --build "$here/$build" -j"$(nproc)"
echo "setup: built in $here/$build"
