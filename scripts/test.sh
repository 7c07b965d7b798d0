#!/usr/bin/env bash
# Sets everything up and runs the whole test suite:
# installs what is missing, builds with AddressSanitizer and UndefinedBehaviorSanitizer,
# starts a private PostgreSQL instance with the test data, runs CTest, stops the instance.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)

"$here/scripts/setup.sh" --sanitize

cd "$here/build-asan"
ctest --output-on-failure -j1
