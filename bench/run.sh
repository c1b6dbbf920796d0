#!/bin/sh
# Benchmarks. Builds the project, then
#  1. times adding 10,000 items to the job list and clearing them;
#  2. converts 100 one-page PostScript files through Pelvorin's hand-off and
#     through a plain shell loop running the same Ghostscript command, and
#     prints both times and their ratio (goal: at most 1.10).
set -eu
cd "$(dirname "$0")/.."
. bench/converter-gs.sh
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target pelvorin pelvorin_bench_convert pelvorin_bench_job_list >/dev/null

echo "== job list"
QT_QPA_PLATFORM=offscreen build/bench/pelvorin_bench_job_list

echo "== conversion of 100 one-page files"
files=${BENCH_FILES:-100}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/in" "$scratch/out-program" "$scratch/out-loop"
i=1
while [ "$i" -le "$files" ]; do
    cat >"$scratch/in/page$i.ps" <<PS
%!PS
<< /PageSize [595 842] >> setpagedevice
/Helvetica findfont 24 scalefont setfont
72 760 moveto (Benchmark page $i) show
0.2 0.4 0.8 setrgbcolor 72 500 200 100 rectfill
showpage
PS
    i=$((i + 1))
done

# The same Ghostscript command the converter script runs with its default settings.
cat >"$scratch/loop.sh" <<'SH'
mkdir -p "$2/tmp"
export TMPDIR="$2/tmp"
for f in "$1"/*.ps; do
    name=${f##*/}
    name=${name%.ps}
    # shellcheck disable=SC2086
    $CONVERTER_GS -sOutputFile="$2/$name.tif" "$f" </dev/null
done
SH

hyperfine --runs "${BENCH_RUNS:-3}" --export-csv "$scratch/times.csv" \
    -n program "build/bench/pelvorin_bench_convert build/src/ps $scratch/work $scratch/out-program $scratch/in/*.ps" \
    -n loop "sh $scratch/loop.sh $scratch/in $scratch/out-loop"

awk -F, 'NR == 2 { p = $2 } NR == 3 { l = $2 }
    END { printf "program: %.2f s  plain loop: %.2f s  ratio: %.3f\n", p, l, p / l }' "$scratch/times.csv"
