#!/bin/sh
# Checks what Pelvorin installs on a desktop, from a built tree:
#   scripts/check-package.sh desktop          validates the menu entry, the
#                                             metadata and the manual page
#   scripts/check-package.sh deb BUILD        builds the Debian package in BUILD
#                                             and checks its content
#   scripts/check-package.sh install BUILD    also installs it with apt, converts
#                                             a sample with the installed program,
#                                             shows that a changed system setting
#                                             survives a reinstall, removes it and
#                                             checks nothing stays (changes the
#                                             system: CI only)
set -eu
cd "$(dirname "$0")/.."
mode=${1:-desktop}
build=${2:-build}
fail() { echo "check-package: $*" >&2; exit 1; }

desktop-file-validate resources/desktop/pelvorin.desktop
appstreamcli validate --no-net resources/desktop/com.tolvenmar.pelvorin.metainfo.xml >/dev/null ||
    appstreamcli validate --no-net resources/desktop/com.tolvenmar.pelvorin.metainfo.xml
warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l resources/man/pelvorin.1 2>&1 >/dev/null)
[ -z "$warnings" ] || fail "manual page warnings: $warnings"
[ "$mode" = desktop ] && exit 0

rm -f "$build"/pelvorin_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/pelvorin_*_*.deb)
content=$(dpkg-deb -c "$deb")
for file in ./usr/bin/pelvorin ./usr/lib/pelvorin/pelvorin ./usr/lib/pelvorin/ps/garrowyn.bat \
    ./usr/lib/pelvorin/ps/garrowyn.conf ./usr/lib/pelvorin/ps/pelvorin-tiffjoin ./usr/lib/pelvorin/ps/pelvorin-gsfork \
    ./usr/lib/pelvorin/ps/pelvorin-gsjob ./usr/lib/pelvorin/ps/pageworker.ps \
    ./usr/lib/pelvorin/Samples/letter.ps ./usr/lib/pelvorin/HAND-M.CUR \
    ./usr/lib/pelvorin/drag.ico ./usr/share/applications/pelvorin.desktop \
    ./usr/share/metainfo/com.tolvenmar.pelvorin.metainfo.xml ./usr/share/man/man1/pelvorin.1.gz \
    ./usr/share/icons/hicolor/scalable/apps/pelvorin.svg ./usr/share/icons/hicolor/48x48/apps/pelvorin.png \
    ./usr/share/icons/hicolor/256x256/apps/pelvorin.png ./etc/pelvorin/garrowyn.conf \
    ./usr/share/doc/pelvorin/copyright ./usr/share/doc/pelvorin/changelog.gz; do
    echo "$content" | grep -q " $file\( ->.*\)\?\$" || fail "$file is missing from $deb"
done
dpkg-deb -I "$deb" conffiles | grep -qx /etc/pelvorin/garrowyn.conf ||
    fail "/etc/pelvorin/garrowyn.conf is not a configuration file of $deb"
# No lintian error (its informational and experimental notes are allowed).
lintian --fail-on error "$deb" 2>/dev/null || fail "lintian finds errors in $deb"
depends=$(dpkg-deb -f "$deb" Depends)
for package in ghostscript libqt6widgets6 libqt6core6 libtiff6; do
    echo "$depends" | grep -q "$package" || fail "$deb does not depend on $package: $depends"
done
[ "$mode" = deb ] && exit 0

[ "$mode" = install ] || fail "unknown mode $mode"
if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y "$(realpath "$deb")" >/dev/null
[ "$(readlink -f /usr/bin/pelvorin)" = /usr/lib/pelvorin/pelvorin ] || fail "/usr/bin/pelvorin is not the program"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
env -u DISPLAY -u QT_QPA_PLATFORM HOME="$scratch" /usr/bin/pelvorin --convert --quiet -o "$scratch" \
    /usr/lib/pelvorin/Samples/letter.ps /usr/lib/pelvorin/Samples/brochure.ps
[ -s "$scratch/letter.tif" ] && [ -s "$scratch/brochure.tif" ] || fail "the installed program converted nothing"
# A system setting the administrator changed survives a reinstall, and the
# installed program uses it.
echo "resolution=72" | $sudo tee -a /etc/pelvorin/garrowyn.conf >/dev/null
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --reinstall -o Dpkg::Options::=--force-confold \
    "$(realpath "$deb")" >/dev/null
grep -qx "resolution=72" /etc/pelvorin/garrowyn.conf || fail "the reinstall replaced /etc/pelvorin/garrowyn.conf"
env -u DISPLAY -u QT_QPA_PLATFORM HOME="$scratch" /usr/bin/pelvorin --convert --quiet -o "$scratch" \
    /usr/lib/pelvorin/Samples/letter.ps
tiffinfo "$scratch/letter.tif" 2>/dev/null | grep -q "Resolution: 72, 72" ||
    fail "the installed program did not use /etc/pelvorin/garrowyn.conf"
# The window starts from /usr/bin and keeps running until stopped.
status=0
HOME="$scratch" QT_QPA_PLATFORM=offscreen timeout 3 /usr/bin/pelvorin >/dev/null 2>&1 || status=$?
[ "$status" -eq 124 ] || fail "the installed window ended early with $status"
DEBIAN_FRONTEND=noninteractive $sudo apt-get purge -y pelvorin >/dev/null
for file in $(echo "$content" | awk '$1 !~ /^d/ { print $6 }'); do
    [ ! -e "${file#.}" ] && [ ! -L "${file#.}" ] || fail "${file#.} is left after apt remove"
done
[ ! -e /usr/lib/pelvorin ] || fail "/usr/lib/pelvorin is left after apt remove"
[ ! -e /etc/pelvorin ] || fail "/etc/pelvorin is left after apt purge"
echo "check-package: installed, converted and removed $deb"
