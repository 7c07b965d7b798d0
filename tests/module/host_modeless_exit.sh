#!/usr/bin/env bash
# A host that exits while a modeless report window is open, twenty times: every run must end
# cleanly (the unload at exit once freed the window's pop-up menu twice, about every other run).
set -u
host=$1
library=$2
for i in $(seq 1 20); do
    if ! out=$("$host" "$library" --modeless-exit 2>&1); then
        echo "run $i failed:"
        echo "$out"
        exit 1
    fi
done
echo "20 runs ended cleanly"
