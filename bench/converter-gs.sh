# Sourced by the benchmarks: the Ghostscript options the converter script uses
# with its default settings, so that every plain-Ghostscript baseline draws
# exactly as the converter does. Keep in step with garrowyn.bat's "drawing".
# shellcheck shell=sh disable=SC2034
gs_safe='-dSAFER -dBATCH -dNOPAUSE -dQUIET -sstdout=%stderr'
gs_drawing='-r300 -dTextAlphaBits=4 -dGraphicsAlphaBits=4 -dEPSCrop -dMaxStripSize=65536'
gs_colour='-sDEVICE=tiff24nc -sCompression=lzw'
gs_mono='-sDEVICE=tiffg4 -sCompression=g4'
gs_grey='-sDEVICE=tiffgray -sCompression=lzw'
# The whole command for colour files, exported for the scripts the benchmarks write.
CONVERTER_GS="gs $gs_safe $gs_colour $gs_drawing"
export CONVERTER_GS
