#!/bin/sh
# Benchmark of page workers: the window's conversion path (the run and the
# hand-off, through the batch driver) with one and with two page workers,
# against a plain Ghostscript run of the same command, on the PDFs of a
# 16-page and a 50-page text listing and of a 16-page listing as GNU enscript
# writes it (page workers share PDFs only: PostScript is rendered alone), and
# on 50 one-page PostScript files (with and without a page count comment).
# Prints medians (BENCH_RUNS runs, default 3) and ratios. Goals on 2 cores:
# multi-page PDFs at least 1.6x faster than plain Ghostscript with two
# workers; one-page files within 1.05x of it.
set -eu
cd "$(dirname "$0")/.."
. bench/converter-gs.sh
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target pelvorin_bench_convert pelvorin-tiffjoin pelvorin_appdir >/dev/null
runs=${BENCH_RUNS:-3}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

listing() { # pages, DSC page count comment or not
    echo '%!PS-Adobe-3.0'
    [ "$2" = dsc ] && echo "%%Pages: $1"
    echo '%%EndComments'
    echo '<< /PageSize [595 842] >> setpagedevice'
    p=1
    while [ "$p" -le "$1" ]; do
        echo "%%Page: $p $p"
        echo '/Courier findfont 9 scalefont setfont'
        echo "0 1 70 { dup 11 mul 40 add 40 exch moveto (Line of page $p in a long program listing: for i in 1 2 3; do echo) show pop } for"
        echo 'showpage'
        p=$((p + 1))
    done
}
mkdir -p "$scratch/doc16" "$scratch/enscript16" "$scratch/doc50" "$scratch/single" "$scratch/single-nodsc"
listing 16 dsc >"$scratch/doc16/listing16.ps"
line=1
while [ "$line" -le 960 ]; do
    echo "    $line: total += row[column] * weight;"
    line=$((line + 1))
done | enscript -q -L 60 -p "$scratch/enscript16/enscript16.ps"
listing 50 dsc >"$scratch/doc50/listing50.ps"
for document in doc16/listing16 enscript16/enscript16 doc50/listing50; do
    ps2pdf "$scratch/$document.ps" "$scratch/$document.pdf"
    rm "$scratch/$document.ps"
done
i=1
while [ "$i" -le 50 ]; do
    listing 1 dsc >"$scratch/single/page$i.ps"
    listing 1 none >"$scratch/single-nodsc/page$i.ps" # no page count: two workers run
    i=$((i + 1))
done

cat >"$scratch/plain.sh" <<'SH'
mkdir -p "$2/tmp"
for f in "$1"/*.p*; do
    name=${f##*/}
    # shellcheck disable=SC2086
    TMPDIR="$2/tmp" $CONVERTER_GS -sOutputFile="$2/${name%.*}.tif" "$f" </dev/null 2>/dev/null
done
SH

# One file after another, as this benchmark is about the pages of one file.
mkdir -p "$scratch/config/Tolvenmar"
printf '[Pelvorin]\nConverter Jobs=1\n' >"$scratch/config/Tolvenmar/Tolvenmar.ini"
export XDG_CONFIG_HOME="$scratch/config"
driver=build/bench/pelvorin_bench_convert
median() { awk -F, -v name="$2" '$1 == name { print $4 }' "$1"; }
for set in doc16 enscript16 doc50 single single-nodsc; do
    echo "== $set"
    mkdir -p "$scratch/out-$set-plain" "$scratch/out-$set-w1" "$scratch/out-$set-w2"
    hyperfine --runs "$runs" --export-csv "$scratch/$set.csv" \
        -n plain "sh $scratch/plain.sh $scratch/$set $scratch/out-$set-plain" \
        -n w1 "env PELVORIN_PAGE_WORKERS=1 $driver build/src/ps $scratch/work-$set $scratch/out-$set-w1 $scratch/$set/*.p*" \
        -n w2 "env PELVORIN_PAGE_WORKERS=2 $driver build/src/ps $scratch/work-$set $scratch/out-$set-w2 $scratch/$set/*.p*" \
        >/dev/null
    plain=$(median "$scratch/$set.csv" plain)
    w1=$(median "$scratch/$set.csv" w1)
    w2=$(median "$scratch/$set.csv" w2)
    echo "$plain $w1 $w2" | awk '{
        printf "medians: plain gs %.2f s, one worker %.2f s, two workers %.2f s\n", $1, $2, $3
        printf "one worker / plain: %.3f; two workers / plain: %.3f (%.2fx faster)\n", $2 / $1, $3 / $1, $1 / $3 }'
done
