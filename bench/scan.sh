#!/bin/sh
# Benchmark of the folder import: builds a tree of 100,000 files in 10,000
# folders, then times "Add All PS File(s) In Folder" on it (through the real
# window, offscreen, adding every file to the list) against `find DIR -type f`
# on the same tree, and prints both, their ratio (goal: at most 2) and how
# often the window repainted during the scan (goal: it does).
# BENCH_LEAVES (default 10000) and BENCH_FILES_PER_LEAF (default 10) scale it.
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target pelvorin_bench_scan >/dev/null

leaves=${BENCH_LEAVES:-10000}
per_leaf=${BENCH_FILES_PER_LEAF:-10}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
tree="$scratch/tree"
echo "== building $leaves folders with $per_leaf files each"
i=0
while [ "$i" -lt "$leaves" ]; do
    echo "$tree/d$((i / 1000))/d$((i / 100))/d$i"
    i=$((i + 1))
done | xargs mkdir -p
find "$tree" -mindepth 3 -type d | while read -r dir; do
    j=0
    while [ "$j" -lt "$per_leaf" ]; do
        echo "$dir/page$j.ps"
        j=$((j + 1))
    done
done | xargs touch

echo "== find $tree -type f"
find "$tree" -type f >/dev/null # warm the cache
start=$(date +%s%N)
found=$(find "$tree" -type f | wc -l)
end=$(date +%s%N)
find_seconds=$(echo "$start $end" | awk '{ printf "%.3f", ($2 - $1) / 1e9 }')
echo "found $found files in $find_seconds s"

echo "== Add All PS File(s) In Folder"
result=$(QT_QPA_PLATFORM=offscreen build/bench/pelvorin_bench_scan "$tree" 2>/dev/null | tail -1)
echo "$result"
import_seconds=$(echo "$result" | sed -n 's/.* in \([0-9.]*\) s;.*/\1/p')
echo "$import_seconds $find_seconds" | awk '{ printf "ratio import / find: %.2f\n", $1 / $2 }'
