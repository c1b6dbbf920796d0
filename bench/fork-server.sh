#!/bin/sh
# The fork server against fresh Ghostscript runs, each pair run in turn by
# farm-bench (ratios hold on a noisy machine), all with two converters:
#   1. 60 varied one-page files as colour LZW (the default): the program with
#      its fork server against `xargs -P 2` over plain gs, against the
#      program with --no-fork-server (today's way), and against the program
#      with the server's fast LZW encoder switched off (PELVORIN_FAST_LZW=0);
#   2. the same files as grey LZW against `xargs -P 2`;
#   3. the same files as G4 (--colour mono) against `xargs -P 2`;
#   4. one 16-page PostScript document (rendered by one Ghostscript), with and
#      without the fork server;
#   5. the LZW encoder alone, the fast one against libtiff's, on the strips
#      of the same pages drawn uncompressed (colour, then grey), each strip
#      encoded by one and then the other in one process (bench_lzw.cpp).
# Goals on 2 cores: colour and grey LZW at least 1.6x faster than xargs -P 2
# (A/B at most 0.625); G4 at least 2x faster (A/B at most 0.5); the 16-page
# document no slower than without the server (A/B at most 1.05); the encoder
# alone at least 3x faster than libtiff's (fast/libtiff at most 0.333).
# Two more cases have no goal; they say where the time goes:
#   6. the same colour files given straight to two servers by their client
#      (no program, no converter script): what the fork server alone can
#      gain on full A4 pages;
#   7. the bundled one-page samples (letters, a landscape page, gradients, a
#      small EPS figure), 60 files, colour: smaller pages gain more.
set -eu
cd "$(dirname "$0")/.."
. bench/converter-gs.sh
scripts/install-deps.sh
command -v farm-bench >/dev/null || { echo "fork-server: needs farm-bench" >&2; exit 1; }
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" --target pelvorin pelvorin_bench_lzw >/dev/null
program=$PWD/build/src/pelvorin
converter=$PWD/build/src/ps
[ -x "$converter/pelvorin-gsfork" ] || { echo "fork-server: needs the fork server (libgs-dev)" >&2; exit 1; }
runs=${BENCH_RUNS:-5}
scratch=$(mktemp -d)
servers=
trap '[ -z "$servers" ] || kill $servers 2>/dev/null; rm -rf "$scratch"' EXIT

# Letters, drawings and forms: text in three fonts, shapes, a grey ramp.
page() { # number
    echo '%!PS-Adobe-3.0'
    echo '%%Pages: 1'
    echo '%%EndComments'
    echo '<< /PageSize [595 842] >> setpagedevice'
    case $(($1 % 3)) in
    0)
        echo '/Times-Roman findfont 11 scalefont setfont'
        echo "0 1 50 { 72 exch 13 mul 80 add moveto (Letter $1: the quick brown fox jumps over the lazy dog.) show } for"
        ;;
    1)
        echo '2 setlinewidth 0 1 30 { dup 15 mul 60 add 100 moveto 10 mul 300 add 700 lineto stroke } for'
        echo "/Helvetica findfont 18 scalefont setfont 72 760 moveto (Drawing $1) show"
        echo '0.8 0.2 0.1 setrgbcolor 300 200 80 0 360 arc fill'
        ;;
    2)
        echo '0 1 20 { dup 20 div setgray 72 exch 30 mul 100 add 450 25 rectfill } for'
        echo "/Courier findfont 12 scalefont setfont 0 setgray 72 770 moveto (Form $1) show"
        ;;
    esac
    echo 'showpage'
}
document() { # pages
    echo '%!PS-Adobe-3.0'
    echo "%%Pages: $1"
    echo '%%EndComments'
    p=1
    while [ "$p" -le "$1" ]; do
        echo '/Times-Roman findfont 10 scalefont setfont'
        echo "0 1 40 { 72 exch 12 mul 60 add moveto (Page $p of a long document, set in Times.) show } for"
        echo 'showpage'
        p=$((p + 1))
    done
}
mkdir -p "$scratch/ones" "$scratch/doc" "$scratch/out" "$scratch/samples"
i=1
while [ "$i" -le 60 ]; do page "$i" >"$scratch/ones/one$(printf %02d "$i").ps"; i=$((i + 1)); done
document 16 >"$scratch/doc/doc16.ps"
i=1
while [ "$i" -le 60 ]; do
    for sample in letter landscape gradients figure; do
        [ "$i" -le 60 ] || break
        extension='ps'
        [ "$sample" != figure ] || extension=eps
        cp "resources/appdir/Samples/$sample.$extension" "$scratch/samples/$(printf %02d "$i")-$sample.ps"
        i=$((i + 1))
    done
done

# Two servers, each in a private folder of its own as the program's
# converters have, fed by their client in a plain loop.
for slot in 1 2; do
    mkdir -m 700 "$scratch/slot$slot" "$scratch/slot$slot/gstmp"
    cp "$converter/pelvorin-gsfork" "$converter/pelvorin-gsjob" "$scratch/slot$slot/"
    (cd "$scratch/slot$slot" && TMPDIR="$PWD/gstmp" exec ./pelvorin-gsfork serve gsfork.sock </dev/null >/dev/null 2>&1) &
    servers="$servers $!"
done
for slot in 1 2; do
    waited=0
    until [ -S "$scratch/slot$slot/gsfork.sock" ]; do
        [ "$waited" -lt 50 ] || { echo "fork-server: the server in slot $slot did not start" >&2; exit 1; }
        sleep 0.1
        waited=$((waited + 1))
    done
done
cat >"$scratch/client-loop.sh" <<'SH'
cd "$1" || exit 1
shift
for file in "$@"; do
    cp "$file" current.ps
    # shellcheck disable=SC2086
    ./pelvorin-gsjob gsfork.sock current.tif current.log $DRAWING </dev/null >/dev/null 2>&1 || exit 1
    name=${file##*/}
    mv current.tif "${OUT:?}/${name%.ps}.tif"
done
SH
client_run() { # the colour files shared by the two servers, half each
    first='' second='' n=0
    for file in "$scratch"/ones/*.ps; do
        n=$((n + 1))
        if [ "$n" -le 30 ]; then first="$first $file"; else second="$second $file"; fi
    done
    cat >"$scratch/clients.sh" <<SH
export OUT=$scratch/out DRAWING='$gs_colour $gs_drawing'
sh $scratch/client-loop.sh $scratch/slot1 $first &
sh $scratch/client-loop.sh $scratch/slot2 $second || exit 1
wait \$!
SH
    echo "sh $scratch/clients.sh"
}

# The converter's Ghostscript command with the same settings.
common="gs $gs_safe $gs_drawing"
for kind in colour grey mono; do
    case $kind in
    colour) device=$gs_colour ;;
    grey) device=$gs_grey ;;
    mono) device=$gs_mono ;;
    esac
    cat >"$scratch/one-$kind.sh" <<SH
name=\${1##*/}
$common $device -sOutputFile="\$2/\${name%.ps}.tif" "\$1" </dev/null 2>/dev/null
SH
done
xargs_run() { # kind, set (default: ones)
    echo "sh -c 'ls $scratch/${2:-ones}/*.ps | xargs -P 2 -I{} sh $scratch/one-$1.sh {} $scratch/out'"
}
program_run() { # kind, set, extra option
    echo "$program --convert -q --jobs 2 --colour $1 ${3:-} --output $scratch/out $scratch/$2"
}
compare() { # title, A, B, pairs (default: runs)
    echo "== $1"
    # shellcheck disable=SC2086
    farm-bench -n "${4:-$runs}" --timeout 3000 --vs "$3" -- $2 | grep -E '^(A|B) (wall|exit)|^A/B wall'
}
export XDG_CONFIG_HOME="$scratch/config"
compare "60 one-page files, colour LZW: fork server (A) against xargs -P 2 over gs (B)" \
    "$(program_run colour ones)" "$(xargs_run colour)"
compare "60 one-page files, colour LZW: fork server (A) against --no-fork-server (B)" \
    "$(program_run colour ones)" "$(program_run colour ones --no-fork-server)"
compare "60 one-page files, colour LZW: fast encoder (A) against PELVORIN_FAST_LZW=0 (B)" \
    "$(program_run colour ones)" "env PELVORIN_FAST_LZW=0 $(program_run colour ones)"
compare "60 one-page files, grey LZW: fork server (A) against xargs -P 2 over gs (B)" \
    "$(program_run grey ones)" "$(xargs_run grey)"
compare "60 one-page files, G4: fork server (A) against xargs -P 2 over gs (B)" \
    "$(program_run mono ones)" "$(xargs_run mono)"
compare "one 16-page document: fork server (A) against --no-fork-server (B)" \
    "$(program_run colour doc)" "$(program_run colour doc --no-fork-server)"
mkdir -p "$scratch/raw"
# shellcheck disable=SC2086 # the option lists are meant to split
for file in "$scratch"/ones/one0[1-6].ps; do
    name=${file##*/}
    gs $gs_safe -sDEVICE=tiff24nc -sCompression=none $gs_drawing -sOutputFile="$scratch/raw/${name%.ps}-colour.tif" "$file"
    gs $gs_safe -sDEVICE=tiffgray -sCompression=none $gs_drawing -sOutputFile="$scratch/raw/${name%.ps}-grey.tif" "$file"
done
for kind in colour grey; do
    echo "== the LZW encoder alone, $kind: the fast one against libtiff's, 6 pages, 5 rounds"
    build/bench/pelvorin_bench_lzw 5 "$scratch"/raw/*-"$kind".tif
done
compare "no goal: the same colour files straight to two servers by their client (A) against xargs -P 2 over gs (B)" \
    "$(client_run)" "$(xargs_run colour ones)"
compare "no goal: 60 bundled one-page samples, colour LZW: fork server (A) against xargs -P 2 over gs (B)" \
    "$(program_run colour samples)" "$(xargs_run colour samples)"
