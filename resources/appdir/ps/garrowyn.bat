#!/bin/sh
# Pelvorin's converter: turns current.ps in this folder into current.tif with
# Ghostscript, then removes file.nfo to say the conversion is over. A failed
# conversion leaves no current.tif, and file.nfo goes on every way out.
# Ghostscript's messages go to current.log (at most 64 KiB). Settings are read
# from garrowyn.conf.

# Each conversion starts a fresh shell, so external commands are kept to a
# minimum: they cost more than the shell's own built-in ones.
finish() { rm -f current.part.tif file.nfo; }
trap finish EXIT
# Stopped by the program (or told that it died): end Ghostscript too, which
# runs in this script's process group, and leave nothing half done.
trap 'trap "" HUP INT TERM; kill -TERM 0 2>/dev/null; exit 1' HUP INT TERM

case $0 in */*) cd "${0%/*}" || exit 1 ;; esac
umask 077

resolution=300
device=tiff24nc
compression=lzw

# Only plain values are taken from the settings file; it is never run as a script.
if [ -r garrowyn.conf ]; then
    cr=$(printf '\r')
    while IFS='= 	' read -r key value _ || [ -n "$key" ]; do
        value=${value%"$cr"}
        case "$key" in
        resolution) case "$value" in '' | *[!0-9]*) ;; *) resolution=$value ;; esac ;;
        device) case "$value" in '' | *[!a-z0-9]*) ;; *) device=$value ;; esac ;;
        compression) case "$value" in '' | *[!a-z0-9]*) ;; *) compression=$value ;; esac ;;
        esac
    done <garrowyn.conf
fi

# Ghostscript's temporary files, and whatever the PostScript may write to the
# temporary folder, stay in a private folder that goes with the work folder.
[ -d gstmp ] || mkdir gstmp || exit 1
TMPDIR="$PWD/gstmp"
TEMP="$TMPDIR"
TMP="$TMPDIR"
export TMPDIR TEMP TMP

# Write under a temporary name so that only a complete result becomes current.tif.
# Ghostscript runs in the background so that a stop reaches this script at once.
[ ! -e current.part.tif ] || rm -f current.part.tif
status=1
{
    gs -dSAFER -dBATCH -dNOPAUSE -dQUIET -sstdout=%stderr \
        -sDEVICE="$device" -r"$resolution" -sCompression="$compression" \
        -dTextAlphaBits=4 -dGraphicsAlphaBits=4 -dEPSCrop \
        -sOutputFile=current.part.tif current.ps 2>&1 >/dev/null </dev/null
    echo $? >current.status
} | { head -c 65536; cat >/dev/null; } >current.log &
wait $!
read -r status <current.status
if [ "$status" = 0 ] && [ -s current.part.tif ]; then
    mv -f current.part.tif current.tif
fi
