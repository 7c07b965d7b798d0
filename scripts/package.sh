#!/usr/bin/env bash
# Builds the Debian packages r200 and r200-db: a release build without tests into build-pkg/,
# with Debian's hardening flags and no debug information, then `cpack -G DEB` there.
#   scripts/package.sh        prints the paths of the two .deb files
# Needs what scripts/setup.sh installs for building (dpkg-dev for the library dependencies).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=$here/build-pkg

# Debian's flags for a package, without -g: the packages carry no debug information.
flag() { DEB_BUILD_MAINT_OPTIONS=hardening=+all DEB_CFLAGS_MAINT_STRIP=-g DEB_CXXFLAGS_MAINT_STRIP=-g \
             dpkg-buildflags --get "$1"; }
cppflags=$(flag CPPFLAGS)
cmake -S "$here" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
      -DR200_BUILD_TESTS=OFF -DR200_SANITIZE=OFF \
      -DCMAKE_C_FLAGS="$(flag CFLAGS) $cppflags" -DCMAKE_CXX_FLAGS="$(flag CXXFLAGS) $cppflags" \
      -DCMAKE_EXE_LINKER_FLAGS="$(flag LDFLAGS)" -DCMAKE_SHARED_LINKER_FLAGS="$(flag LDFLAGS)" >/dev/null
cmake --build "$build" -j"$(nproc)" >&2 # standard output: the packages alone
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB >/dev/null)
ls "$build"/r200_*.deb "$build"/r200-db_*.deb
