#!/bin/sh
# Benchmark of the command-line mode, in one run on the same files:
#  - 200 small one-page files and 20 multi-page documents, each set timed
#    (median of BENCH_RUNS runs, default 3) as a plain sequential shell loop
#    running the converter's Ghostscript command, `pelvorin --convert --jobs 1`,
#    `pelvorin --convert --jobs 2`, and `xargs -P 2` over the plain command;
#  - the program's own peak memory for 10,000 inputs, measured with a stand-in
#    converter that only copies, so that Ghostscript's memory does not count.
# Goals on 2 cores: --jobs 1 within 1.05x of the loop; --jobs 2 at least 1.8x
# faster than the loop and within 1.05x of xargs -P 2; peak memory under 100 MB.
set -eu
cd "$(dirname "$0")/.."
. bench/converter-gs.sh
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target pelvorin >/dev/null
program=$PWD/build/src/pelvorin
runs=${BENCH_RUNS:-3}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

page() { # name, number of pages
    {
        echo '%!PS'
        echo '<< /PageSize [595 842] >> setpagedevice'
        n=1
        while [ "$n" -le "$2" ]; do
            echo "/Helvetica findfont 24 scalefont setfont 72 760 moveto ($1 page $n) show"
            echo '0.2 0.4 0.8 setrgbcolor 72 500 200 100 rectfill 0 setgray'
            echo '/Times-Roman findfont 10 scalefont setfont'
            echo '0 1 40 { 72 exch 12 mul 60 add moveto (The quick brown fox jumps over the lazy dog.) show } for'
            echo 'showpage'
            n=$((n + 1))
        done
    }
}
mkdir -p "$scratch/small" "$scratch/multi"
i=1
while [ "$i" -le 200 ]; do page "small$i" 1 >"$scratch/small/s$i.ps"; i=$((i + 1)); done
i=1
while [ "$i" -le 20 ]; do page "multi$i" 10 >"$scratch/multi/m$i.ps"; i=$((i + 1)); done

# The converter's Ghostscript command with its default settings, for one file.
cat >"$scratch/one.sh" <<'SH'
out=$1; f=$2
name=${f##*/}; name=${name%.ps}
mkdir -p "$out/tmp/$$"
# shellcheck disable=SC2086
TMPDIR="$out/tmp/$$" $CONVERTER_GS -sOutputFile="$out/$name.tif" "$f" </dev/null 2>/dev/null
SH
cat >"$scratch/loop.sh" <<'SH'
for f in "$2"/*.ps; do sh "$3" "$1" "$f"; done
SH

median() { # csv file, command name
    awk -F, -v name="$2" '$1 == name { print $4 }' "$1"
}
for set in small multi; do
    echo "== $set: $(ls "$scratch/$set" | wc -l) files"
    for variant in loop one two xargs; do mkdir -p "$scratch/out-$set-$variant"; done
    hyperfine --runs "$runs" --export-csv "$scratch/$set.csv" \
        -n loop "sh $scratch/loop.sh $scratch/out-$set-loop $scratch/$set $scratch/one.sh" \
        -n jobs1 "$program --convert --quiet --jobs 1 -o $scratch/out-$set-one $scratch/$set" \
        -n jobs2 "$program --convert --quiet --jobs 2 -o $scratch/out-$set-two $scratch/$set" \
        -n xargs2 "ls $scratch/$set/*.ps | xargs -P 2 -n 1 sh $scratch/one.sh $scratch/out-$set-xargs" >/dev/null
    loop=$(median "$scratch/$set.csv" loop)
    one=$(median "$scratch/$set.csv" jobs1)
    two=$(median "$scratch/$set.csv" jobs2)
    xargs=$(median "$scratch/$set.csv" xargs2)
    echo "$loop $one $two $xargs" | awk '{
        printf "medians: loop %.2f s, --jobs 1 %.2f s, --jobs 2 %.2f s, xargs -P 2 %.2f s\n", $1, $2, $3, $4
        printf "--jobs 1 / loop: %.3f (goal <= 1.05)\n", $2 / $1
        printf "loop / --jobs 2: %.2fx faster (goal >= 1.8)\n", $1 / $3
        printf "--jobs 2 / xargs -P 2: %.3f (goal <= 1.05)\n", $3 / $4 }'
done

echo "== peak memory of the program for 10,000 inputs (stand-in converter)"
mkdir -p "$scratch/copy/ps" "$scratch/many" "$scratch/out-many"
cp "$program" "$scratch/copy/pelvorin"
printf '#!/bin/sh\ncp current.ps current.tif\nrm -f file.nfo\n' >"$scratch/copy/ps/garrowyn.bat"
i=1
while [ "$i" -le 10000 ]; do echo "$i" >"$scratch/many/f$i.ps"; i=$((i + 1)); done
/usr/bin/time -f '%M' -o "$scratch/rss" "$scratch/copy/pelvorin" --convert --quiet --jobs 2 \
    -o "$scratch/out-many" "$scratch/many"
awk '{ printf "peak resident memory: %.1f MB (goal < 100)\n", $1 / 1024 }' "$scratch/rss"
