#!/bin/sh
# The conversion path against an earlier version of itself: builds BASE (a
# commit, default the argument or HEAD~1) beside the working tree, then
# converts the same 30 one-page files through both batch drivers, run in turn
# by farm-bench so that the ratio holds on a noisy machine. Goal: the current
# version within 1.05x of the base.
# Usage: bench/handoff-vs-base.sh [BASE]     (BENCH_RUNS, BENCH_FILES to change)
set -eu
cd "$(dirname "$0")/.."
base=${1:-HEAD~1}
files=${BENCH_FILES:-30}
runs=${BENCH_RUNS:-7}
scripts/install-deps.sh
command -v farm-bench >/dev/null || { echo "handoff-vs-base: needs farm-bench" >&2; exit 1; }
scratch=$(mktemp -d)
trap 'git worktree remove --force "$scratch/base" 2>/dev/null; rm -rf "$scratch"' EXIT

cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target pelvorin pelvorin_bench_convert >/dev/null
git worktree add -q --detach "$scratch/base" "$base"
cmake -S "$scratch/base" -B "$scratch/base-build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$scratch/base-build" -j"$(nproc)" --target pelvorin pelvorin_bench_convert >/dev/null

mkdir -p "$scratch/in" "$scratch/out-now" "$scratch/out-base" "$scratch/temp-now" "$scratch/temp-base"
i=1
while [ "$i" -le "$files" ]; do
    cat >"$scratch/in/page$i.ps" <<PS
%!PS
%%Pages: 1
<< /PageSize [595 842] >> setpagedevice
/Helvetica findfont 24 scalefont setfont
72 760 moveto (Benchmark page $i) show
0.2 0.4 0.8 setrgbcolor 72 500 200 100 rectfill
showpage
PS
    i=$((i + 1))
done
# Each version with its own converter folder and a work folder on the same
# disk, one file after another (later versions would use every core).
# farm-bench splits B's command as words, without expanding patterns.
mkdir -p "$scratch/config/Tolvenmar"
printf '[Pelvorin]\nConverter Jobs=1\n' >"$scratch/config/Tolvenmar/Tolvenmar.ini"
export XDG_CONFIG_HOME="$scratch/config"
inputs=$(echo "$scratch"/in/*.ps)
now="build/bench/pelvorin_bench_convert build/src/ps $scratch/temp-now/ps $scratch/out-now $inputs"
before="$scratch/base-build/bench/pelvorin_bench_convert $scratch/base-build/src/ps $scratch/temp-base/ps"
before="$before $scratch/out-base $inputs"
echo "== $files one-page files: this version (A) against $base (B)"
# shellcheck disable=SC2086
farm-bench -n "$runs" --timeout 1200 --vs "$before" -- $now
