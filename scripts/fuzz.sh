#!/usr/bin/env bash
# The long round of the random driver over the segment switcher and the settings-text
# reader (tests/fuzz): builds it into build/ and runs it with many cases and fresh seeds.
#
#   scripts/fuzz.sh [cases per test, default 2000000] [rounds, default 4]
#
# Each round prints its seed; R200_FUZZ_SEED=<seed> build/tests/fuzz/tst_fuzz repeats it.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cases=${1:-2000000}
rounds=${2:-4}
cd "$here"
cmake -S . -B build -DCMAKE_BUILD_TYPE=Debug >/dev/null
cmake --build build -j2 --target tst_fuzz >/dev/null
for round in $(seq 1 "$rounds"); do
    seed=$(od -An -N4 -tu4 /dev/urandom | tr -d ' ')
    echo "round $round: seed $seed, $cases cases per test"
    R200_FUZZ_RUNS=$cases R200_FUZZ_SEED=$seed QT_QPA_PLATFORM=offscreen build/tests/fuzz/tst_fuzz -silent
done
echo "fuzz.sh: $rounds rounds of $cases cases per test, no failure"
