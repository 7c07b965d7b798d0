#!/usr/bin/env bash
# Installs what R200 needs to run, build and test on Debian 12, then builds it.
#   scripts/setup.sh [--sanitize]     build into build/ (or build-asan/ with --sanitize)
# Idempotent: packages already present are not fetched again.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

# What a workstation needs to run R200: the package r200 depends on these (the Qt
# libraries through its linked libraries; the PostgreSQL driver, the X11 platform, the
# fonts and Qt's own Portuguese texts are loaded at run time).
runtime_packages=(
  libqt6widgets6 libqt6printsupport6 libqt6sql6-psql qt6-qpa-plugins qt6-translations-l10n libpq5 fonts-liberation2
  libxlsxwriter4 libharfbuzz-subset0 libdeflate0
)
# What building R200 and its Debian packages needs.
build_packages=(
  g++ cmake make pkg-config dpkg-dev file
  qt6-base-dev qt6-base-dev-tools libgl-dev libpq-dev libxlsxwriter-dev libharfbuzz-dev libdeflate-dev zlib1g-dev
)
# What the tests, the demo and the benchmarks need: a PostgreSQL server, a print system, a
# virtual display, PDF and image tools (qpdf checks a PDF's structure and reads its
# bookmarks; poppler and MuPDF read its text back), fonts that text falls back to outside
# TrueType (colour emoji, CJK and URW's CFF fonts), the Brazilian locale, Debian's package
# checker, a reader of XLSX files and a spreadsheet program that opens the sheets the report
# writes; Qt's private headers give the panel's test the window system's event queue;
# debootstrap makes the pristine Debian 12 root that the install guide is tried in (ip brings
# up its own network namespace's loopback).
test_packages=(
  postgresql-15 postgresql-contrib qt6-base-private-dev
  xvfb xauth x11-utils imagemagick poppler-utils mupdf-tools qpdf python3-openpyxl libreoffice-calc-nogui
  fonts-noto-color-emoji fonts-noto-cjk fonts-urw-base35
  cups-daemon cups-client cups-bsd
  locales lintian debootstrap iproute2
)
packages=("${runtime_packages[@]}" "${build_packages[@]}" "${test_packages[@]}")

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
