#!/bin/sh
# The window's run with several converters ("Converter Jobs"), driven without
# a window by the batch driver, against plain Ghostscript on the same files,
# each pair run in turn by farm-bench (ratios hold on a noisy machine):
#   1. 30 one-page files, 2 converters, against a plain loop and `xargs -P 2`;
#   2. one 16-page PDF, 2 converters (its pages share the cores), against
#      one gs run;
#   3. 20 one-page files and a 50-page PDF last, against a plain loop;
#   4. 30 one-page files with Converter Jobs = 1, against a plain loop.
# Goals on 2 cores: 1. at least 1.8x faster than the loop and within 1.05x of
# xargs -P 2; 2. at least 1.6x faster; 3. at least 1.7x faster; 4. within
# 1.05x of the loop. A/B is the driver's time over the other's: below 1 is faster.
set -eu
cd "$(dirname "$0")/.."
. bench/converter-gs.sh
scripts/install-deps.sh
command -v farm-bench >/dev/null || { echo "window-jobs: needs farm-bench" >&2; exit 1; }
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target pelvorin_bench_convert pelvorin-tiffjoin pelvorin_appdir >/dev/null
runs=${BENCH_RUNS:-5}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

page() { # name, pages
    echo '%!PS-Adobe-3.0'
    echo "%%Pages: $2"
    echo '%%EndComments'
    echo '<< /PageSize [595 842] >> setpagedevice'
    p=1
    while [ "$p" -le "$2" ]; do
        echo '/Helvetica findfont 24 scalefont setfont 72 760 moveto'
        echo "($1 page $p) show 0.2 0.4 0.8 setrgbcolor 72 500 200 100 rectfill 0 setgray"
        echo '/Times-Roman findfont 10 scalefont setfont'
        echo '0 1 40 { 72 exch 12 mul 60 add moveto (The quick brown fox jumps over the lazy dog.) show } for'
        echo 'showpage'
        p=$((p + 1))
    done
}
mkdir -p "$scratch/ones" "$scratch/doc" "$scratch/mixed"
i=1
while [ "$i" -le 30 ]; do
    page "one$i" 1 >"$scratch/ones/one$(printf %02d "$i").ps"
    [ "$i" -gt 20 ] || cp "$scratch/ones/one$(printf %02d "$i").ps" "$scratch/mixed/"
    i=$((i + 1))
done
# Page workers share the pages of PDFs only: the long documents are PDFs.
page doc 16 >"$scratch/doc16.ps"
ps2pdf "$scratch/doc16.ps" "$scratch/doc/doc16.pdf"
page long 50 >"$scratch/long50.ps"
ps2pdf "$scratch/long50.ps" "$scratch/mixed/zz-long50.pdf" # last in name order

for jobs in 1 2; do
    mkdir -p "$scratch/config$jobs/Tolvenmar"
    printf '[Pelvorin]\nConverter Jobs=%s\n' "$jobs" >"$scratch/config$jobs/Tolvenmar/Tolvenmar.ini"
done
# Loops over the converter's Ghostscript command with its default settings.
cat >"$scratch/loop.sh" <<SH
mkdir -p "\$2"
for f in "\$1"/*.p*; do
    name=\${f##*/}
    $CONVERTER_GS -sOutputFile="\$2/\${name%.*}.tif" "\$f" </dev/null 2>/dev/null
done
SH
cat >"$scratch/one.sh" <<SH
name=\${1##*/}
$CONVERTER_GS -sOutputFile="\$2/\${name%.ps}.tif" "\$1" </dev/null 2>/dev/null
SH

driver() { # jobs, set
    mkdir -p "$scratch/out-$2-$1"
    echo "env XDG_CONFIG_HOME=$scratch/config$1 build/bench/pelvorin_bench_convert build/src/ps" \
        "$scratch/work/ps $scratch/out-$2-$1 $(echo "$scratch/$2"/*.p*)"
}
compare() { # title, A, B
    echo "== $1"
    # shellcheck disable=SC2086
    farm-bench -n "$runs" --timeout 3000 --vs "$3" -- $2 | grep -E '^(A|B) (wall|exit)|^A/B wall'
}
mkdir -p "$scratch/out-loop" "$scratch/out-xargs" "$scratch/out-one" "$scratch/work"
compare "30 one-page files, 2 converters (A) against a plain loop (B)" "$(driver 2 ones)" \
    "sh $scratch/loop.sh $scratch/ones $scratch/out-loop"
compare "30 one-page files, 2 converters (A) against xargs -P 2 (B)" "$(driver 2 ones)" \
    "sh -c 'ls $scratch/ones/*.ps | xargs -P 2 -I{} sh $scratch/one.sh {} $scratch/out-xargs'"
compare "one 16-page document, 2 converters (A) against one gs run (B)" "$(driver 2 doc)" \
    "sh $scratch/loop.sh $scratch/doc $scratch/out-one"
compare "20 one-page files and a 50-page document, 2 converters (A) against a plain loop (B)" \
    "$(driver 2 mixed)" "sh $scratch/loop.sh $scratch/mixed $scratch/out-loop"
compare "30 one-page files, Converter Jobs = 1 (A) against a plain loop (B)" "$(driver 1 ones)" \
    "sh $scratch/loop.sh $scratch/ones $scratch/out-loop"
