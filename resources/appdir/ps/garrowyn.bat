#!/bin/sh
# Pelvorin's converter: turns current.ps in this folder into current.tif with
# Ghostscript, then removes file.nfo to say the conversion is over. A failed
# conversion leaves no current.tif, and file.nfo goes on every way out.
# Ghostscript's messages go to current.log (at most 64 KiB). Settings are read
# from garrowyn.conf.

# Each conversion starts a fresh shell, so external commands are kept to a
# minimum: they cost more than the shell's own built-in ones.
# A single worker writes current.tif itself (a rename less for every file):
# until it is known to be complete, any way out removes it first.
complete=
# One external rm for whatever is left, none when nothing is (the fork
# server's client, pelvorin-gsjob, removes file.nfo once a served file is complete).
finish() {
    # A document that failed because it filled the disk (with its temporary
    # files, most often) is told so, once the room is free again: Ghostscript's
    # words for it vary (ioerror, unknownerror, or none).
    full=
    if [ -z "$complete" ]; then
        if grep -q 'No space left on device' current.log 2>/dev/null ||
            { temporary_folder_used && df -Pk gstmp 2>/dev/null | awk 'NR == 2 { exit !($4 < 64) }'; }; then
            full=yes
        fi
    fi
    # What a document left in its temporary folder goes with it.
    ! temporary_folder_used || rm -rf gstmp
    if [ -n "$full" ]; then
        {
            echo "Error: Disk full: no space left on device for the document or its temporary files"
            cat current.log 2>/dev/null
        } >current.log.full && mv -f current.log.full current.log
    fi
    leftovers=
    [ -n "$complete" ] || [ ! -e current.tif ] || leftovers=current.tif
    for leftover in current.part.tif current.part.tif.status current.tif.status part*.tif part*.tif.alone file.nfo; do
        [ ! -e "$leftover" ] || leftovers="$leftovers $leftover"
    done
    # shellcheck disable=SC2086
    [ -z "$leftovers" ] || rm -f $leftovers
}
# Whether anything is in the temporary folder (the shell looks, no command runs).
temporary_folder_used() {
    for temporary in gstmp/* gstmp/.[!.]* gstmp/..?*; do
        [ ! -e "$temporary" ] && [ ! -L "$temporary" ] || return 0
    done
    return 1
}
# A page file is complete only once the whole document is: none is left when
# the conversion fails.
fail_pages() { rm -f current-[0-9][0-9][0-9][0-9].tif; }
trap finish EXIT
# Stopped by the program (or told that it died): end Ghostscript too, which
# runs in this script's process group, and leave nothing half done.
trap 'trap "" HUP INT TERM; kill -TERM 0 2>/dev/null; exit 1' HUP INT TERM

case $0 in */*) cd "${0%/*}" || exit 1 ;; esac
umask 077

resolution=300
device=tiff24nc
compression= # by default lzw, g4 for tiffg4
page_workers=
page_files=no
# Set by the program when a failed document's complete pages are to be kept.
keep_partial=
[ "${PELVORIN_KEEP_PARTIAL:-}" != 1 ] || keep_partial=yes

# Only plain values are taken from the settings file; it is never run as a
# script. A value Ghostscript would refuse fails the file with a reason that
# names the setting, instead of Ghostscript's words on every file.
cr=$(printf '\r')
invalid=
if [ -r garrowyn.conf ]; then
    while IFS='= 	' read -r key value _ || [ -n "$key" ]; do
        key=${key%"$cr"}
        value=${value%"$cr"}
        case "$key" in
        '' | '#'*) ;;
        resolution)
            case "$value" in
            '' | *[!0-9]* | 0*) invalid="resolution=$value is not a whole number of dots per inch" ;;
            *) resolution=$value ;;
            esac
            ;;
        device)
            case "$value" in
            tiff24nc | tiff48nc | tiffgray | tiff32nc | tiffg4) device=$value ;;
            *) invalid="device=$value is not one of tiff24nc, tiff48nc, tiffgray, tiff32nc, tiffg4" ;;
            esac
            ;;
        compression)
            case "$value" in
            none | lzw | pack | crle | g3 | g4) compression=$value ;;
            packbits) compression=pack ;;
            *) invalid="compression=$value is not one of none, lzw, pack, g4, g3, crle" ;;
            esac
            ;;
        page_workers)
            case "$value" in
            '' | *[!0-9]*) invalid="page_workers=$value is not a whole number" ;;
            *) page_workers=$value ;;
            esac
            ;;
        page_files)
            case "$value" in
            yes | no) page_files=$value ;;
            *) invalid="page_files=$value is not yes or no" ;;
            esac
            ;;
        *) invalid="unknown setting $key (resolution, device, compression, page_workers, page_files)" ;;
        esac
    done <garrowyn.conf
fi
if [ -z "$compression" ]; then
    compression=lzw
    [ "$device" != tiffg4 ] || compression=g4
fi
case "$device/$compression" in
tiffg4/* | */none | */lzw | */pack) ;;
*) invalid="compression=$compression needs device=tiffg4; device=$device takes none, lzw or pack" ;;
esac
if [ -n "$invalid" ]; then
    echo "Error: garrowyn.conf: $invalid" >current.log
    exit 1
fi

# How every page is drawn, the same for Ghostscript and for the fork server.
# The values are checked above (names from a fixed list, a number), so they
# split into words safely. Strips of 64 KiB instead of Ghostscript's 8 KiB:
# LZW and G4 start afresh at every strip, so a colour page of text or
# drawings comes out about half the size and is encoded faster.
drawing="-sDEVICE=$device -r$resolution -sCompression=$compression -dTextAlphaBits=4 -dGraphicsAlphaBits=4 -dEPSCrop -dMaxStripSize=65536"

# Ghostscript's temporary files, and whatever the PostScript may write to the
# temporary folder (safe mode lets a document list, read and write it), stay
# in a private folder that is empty for each file and emptied after it, so
# that nothing of one document reaches the next. The fork server's children
# use the same folder.
if temporary_folder_used; then rm -rf gstmp || exit 1; fi
[ -d gstmp ] || mkdir gstmp || exit 1
TMPDIR="$PWD/gstmp"
TEMP="$TMPDIR"
TMP="$TMPDIR"
export TMPDIR TEMP TMP

# Renders into a part file in the background: all pages, or a page list.
# Ghostscript runs in the background so that a stop reaches this script at once.
# A page worker's part goes to the fork server too when there is one (a child
# with a Ghostscript of its own); a part it fails is caught below, where the
# document is then rendered again alone.
render() { # part file, page list (empty: every page), log file
    part=$1 list=$2 log=$3
    # A page worker first runs pageworker.ps, which creates PART.alone and
    # stops when the document turns out to need a single Ghostscript run.
    set --
    [ -z "$list" ] || set -- -sPageList="$list" -sPelvorinAloneFlag="$part.alone" \
        --permit-file-write="$part.alone" "$PWD/pageworker.ps"
    if [ -n "$list" ] && [ -n "${PELVORIN_GS_SERVER:-}" ] && [ -x ./pelvorin-gsjob ]; then
        {
            # shellcheck disable=SC2086
            ./pelvorin-gsjob "$PELVORIN_GS_SERVER" "$part" "$log" $drawing "$@" </dev/null >/dev/null 2>&1
            echo $? >"$part.status"
        } &
        return
    fi
    {
        # shellcheck disable=SC2086
        gs -dSAFER -dBATCH -dNOPAUSE -dQUIET -sstdout=%stderr $drawing -sOutputFile="$part" "$@" \
            "$PWD/current.ps" 2>&1 >/dev/null </dev/null
        echo $? >"$part.status"
    } | awk -v limit=65536 '
        # The first 64 KiB, and Ghostscript error line even after much chatter.
        kept < limit { line = substr($0, 1, limit - kept); print line; kept += length(line) + 1; next }
        !error && /^[ \t]*Error:/ { print substr($0, 1, 1024); error = 1 }
    ' >"$log" &
}
# Whether a render succeeded. A status that is neither 0 nor the document's
# own error (1), or none at all (the subshell that writes it was killed), means
# Ghostscript was ended from outside: that is not the document's fault.
succeeded() { # part file
    status=ended
    [ -r "$1.status" ] && read -r status <"$1.status"
    [ "$status" = 0 ]
}
ended_from_outside() { # the status succeeded() read
    case $status in 0 | 1) return 1 ;; esac
}

# Page workers: several Ghostscript processes, each drawing its share of a
# PDF's pages, joined by pelvorin-tiffjoin without re-encoding. Only a PDF is
# shared: Ghostscript draws each of its pages from the file alone, and nothing
# on a page can see the others. A PostScript document is a program: one that
# reads the device's page count, asks for copies or sets an EndPage sees what
# a worker skipping pages cannot reproduce, and Ghostscript lets it reach
# those (through systemdict, getdeviceprops, names built at run time, ...)
# however a worker wraps them. So it is rendered by one Ghostscript, always.
# One worker renders, too, when the joiner is missing or the PDF has one page.
case ${PELVORIN_PAGE_WORKERS:-} in '' | *[!0-9]*) ;; *) page_workers=$PELVORIN_PAGE_WORKERS ;; esac
if [ -z "$page_workers" ]; then
    page_workers=$(nproc 2>/dev/null || echo 1)
    [ "$page_workers" -le 4 ] || page_workers=4
fi
pages=
page_count_is_exact=
[ -x ./pelvorin-tiffjoin ] && [ -r pageworker.ps ] || page_workers=1
if [ "$page_workers" -gt 1 ]; then
    case $(head -c 5 current.ps 2>/dev/null) in
    %PDF-)
        # A PDF knows its pages, and Ghostscript selects them page by page.
        pages=$(gs -q -dNODISPLAY -dSAFER -dBATCH -sPelvorinDocument="$PWD/current.ps" \
            --permit-file-read="$PWD/current.ps" \
            -c "PelvorinDocument (r) file runpdfbegin pdfpagecount = quit" 2>/dev/null </dev/null)
        case $pages in '' | *[!0-9]*) pages= ;; *) page_count_is_exact=yes ;; esac
        [ -z "$pages" ] || [ "$pages" -gt 1 ] || page_workers=1
        [ -n "$pages" ] && [ "$pages" -ge "$page_workers" ] || [ "$page_workers" -le 2 ] || page_workers=2
        ;;
    *) page_workers=1 ;;
    esac
fi

# Page workers write under temporary names so that only a complete result
# becomes current.tif. (Tests of the shell's own find stale files: an external
# rm only for one that is there.)
for stale in current.tif current-[0-9][0-9][0-9][0-9].tif current.partial.tif \
    current.partial-[0-9][0-9][0-9][0-9].tif current.part.tif current.part.tif.status part*.tif \
    part*.tif.status part*.tif.alone part*.log; do
    [ ! -e "$stale" ] || rm -f "$stale"
done
# When the program runs a fork server for this folder (PELVORIN_GS_SERVER), the
# whole document goes to it (the client keeps the log as above); whatever it
# cannot take or fails is rendered again by a fresh Ghostscript, so a result is
# never worse than without it.
render_alone() {
    if [ -n "${PELVORIN_GS_SERVER:-}" ] && [ -x ./pelvorin-gsjob ]; then
        # shellcheck disable=SC2086
        ./pelvorin-gsjob --done-marker file.nfo "$PELVORIN_GS_SERVER" current.tif current.log $drawing \
            </dev/null >/dev/null 2>&1 &
        wait $!
        # The document's own outcome stands (0, or 1 for its own error); only
        # a job the server did not take or could not finish (refused, ended
        # by a signal, stopped) is rendered again by a fresh Ghostscript.
        case $? in
        0)
            [ ! -s current.tif ] || complete=yes
            return
            ;;
        1) return ;;
        esac
    fi
    render current.tif "" current.log
    wait
    # Ghostscript ended from outside (a signal) is rendered once more; a second
    # time, the file fails with what ended it rather than the document's words.
    if ! succeeded current.tif && ended_from_outside; then
        render current.tif "" current.log
        wait
    fi
    # Only an image counts: a document can write current.tif itself.
    if succeeded current.tif && [ -s current.tif ] &&
        { [ "$page_files" = yes ] || [ ! -x ./pelvorin-tiffjoin ] ||
            ./pelvorin-tiffjoin --check current.tif 2>>current.log; }; then
        complete=yes
        return
    fi
    if ended_from_outside; then
        signal=$(kill -l "$status" 2>/dev/null) || signal=
        echo "Error: Ghostscript was ended from outside${signal:+ by signal $signal}, not by an error in the document" >>current.log
    fi
    [ -n "$keep_partial" ] || rm -f current.tif
}
if [ "$page_workers" -le 1 ]; then
    render_alone
else
    round_robin=
    worker=1
    while [ "$worker" -le "$page_workers" ]; do
        if [ "$page_workers" -eq 2 ]; then
            list=odd
            [ "$worker" -eq 1 ] || list=even
        else
            round_robin=$pages
            list=$worker
            page=$((worker + page_workers))
            while [ "$page" -le "$pages" ]; do
                list="$list,$page"
                page=$((page + page_workers))
            done
            [ "$worker" -ne 1 ] || [ -n "$page_count_is_exact" ] || list="$list,$((pages + 1))-"
        fi
        render "part$worker.tif" "$list" "part$worker.log"
        worker=$((worker + 1))
    done
    wait
    # A document with fewer pages than workers leaves some parts without pages.
    ok=1
    shared=yes
    ended=
    parts=
    worker=1
    while [ "$worker" -le "$page_workers" ]; do
        succeeded "part$worker.tif" || ok=
        # A part ended from outside, or one the fork server did not take or
        # could not finish, is not yet a failed document.
        ! ended_from_outside || ended=yes
        [ ! -e "part$worker.tif.alone" ] || shared=
        parts="$parts part$worker.tif"
        worker=$((worker + 1))
    done
    joined=1
    # With one TIFF per page, the parts are joined straight into page files.
    joined_into=current.part.tif
    [ "$page_files" != yes ] || joined_into="--page-files current-"
    if [ -z "$shared" ]; then
        joined=3
    elif [ -n "$ok" ]; then
        joined=0
        # shellcheck disable=SC2086
        ./pelvorin-tiffjoin ${round_robin:+--round-robin "$round_robin"} $joined_into $parts \
            2>>current.log || joined=$?
    fi
    [ -z "$ended" ] || joined=3
    # Parts of a document without an error of its own that cannot be joined
    # (a worker without a page, a page the joiner refuses) say nothing about
    # the document: it is rendered again, alone, and its own outcome stands.
    [ "$joined" = 0 ] || [ -z "$ok" ] || joined=3
    # The pages one Ghostscript run completes before the document's error come
    # from one worker: rendered again alone when they are to be kept.
    [ -n "$ok" ] || [ -z "$keep_partial" ] || joined=3
    if [ "$joined" = 0 ]; then
        if [ "$page_files" != yes ]; then
            mv -f current.part.tif current.tif
            complete=yes
        fi
    elif [ -z "$ok" ]; then
        cat part*.log >>current.log 2>/dev/null
    fi
    rm -f part*.tif part*.tif.status part*.tif.alone part*.log
    # The document cannot be shared, or the parts do not add up to the pages
    # of one run (it made pages the workers could not foresee): render it
    # again, alone.
    if [ "$joined" = 3 ]; then
        : >current.log
        render_alone
    fi
fi

# A failed document's complete pages, on request: Ghostscript writes each page
# whole as it ends, so what it wrote before the error is those pages. They go
# under a name of their own, never the result's; the program moves them out.
if [ -z "$complete" ] && [ -n "$keep_partial" ] && [ -s current.tif ] && [ -x ./pelvorin-tiffjoin ] &&
    ./pelvorin-tiffjoin --check current.tif 2>/dev/null; then
    mv -f current.tif current.partial.tif
    if [ "$page_files" = yes ]; then
        ./pelvorin-tiffjoin --page-files current.partial- current.partial.tif 2>/dev/null ||
            rm -f current.partial-[0-9][0-9][0-9][0-9].tif
        rm -f current.partial.tif
    fi
fi

# One TIFF per page from a single worker's result: the joiner writes each page
# into a file of its own without re-encoding it (current-0001.tif, ...), in
# place of current.tif.
# Only a complete document is split: a failed one's pages never count as converted.
if [ "$page_files" = yes ] && [ -n "$complete" ] && [ -f current.tif ]; then
    if [ -x ./pelvorin-tiffjoin ] && ./pelvorin-tiffjoin --page-files current- current.tif 2>>current.log; then
        rm -f current.tif
    else
        [ -x ./pelvorin-tiffjoin ] || echo "Error: page_files=yes needs pelvorin-tiffjoin beside the converter" >>current.log
        fail_pages
        rm -f current.tif
    fi
fi

# Ghostscript says nothing about a document that ends without an error and
# without a page: the log says it for it.
if [ ! -s current.tif ] && [ ! -s current.log ]; then
    drew_none=yes
    for page in current-[0-9][0-9][0-9][0-9].tif; do
        [ ! -e "$page" ] || drew_none=
        break
    done
    [ -z "$drew_none" ] || echo "the document drew no page" >current.log
fi
