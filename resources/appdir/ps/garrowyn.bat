#!/bin/sh
# Pelvorin's converter: turns current.ps in this folder into current.tif with
# Ghostscript, then removes file.nfo to say the conversion is over. A failed
# conversion leaves no current.tif. Settings are read from garrowyn.conf.

# Each conversion starts a fresh shell, so external commands are kept to a
# minimum: they cost more than the shell's own built-in ones.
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

trap 'rm -f current.part.tif file.nfo; exit 1' HUP INT TERM

# Ghostscript's temporary files, and whatever the PostScript may write to the
# temporary folder, stay in a private folder that goes with the work folder.
[ -d gstmp ] || mkdir gstmp || exit 1
TMPDIR="$PWD/gstmp"
TEMP="$TMPDIR"
TMP="$TMPDIR"
export TMPDIR TEMP TMP

# Write under a temporary name so that only a complete result becomes current.tif.
[ ! -e current.part.tif ] || rm -f current.part.tif
if gs -dSAFER -dBATCH -dNOPAUSE -dQUIET -sstdout=%stderr \
    -sDEVICE="$device" -r"$resolution" -sCompression="$compression" \
    -dTextAlphaBits=4 -dGraphicsAlphaBits=4 -dEPSCrop \
    -sOutputFile=current.part.tif current.ps </dev/null && [ -s current.part.tif ]; then
    mv -f current.part.tif current.tif
fi
[ ! -e current.part.tif ] || rm -f current.part.tif
rm -f file.nfo
