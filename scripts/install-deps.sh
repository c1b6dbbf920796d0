#!/bin/sh
# Installs the Debian 12 packages Pelvorin needs to build, run and test.
# Works as root or, through sudo, as a user; installs only what is missing.
set -eu
# The last line: producers of real-world PostScript, for the tests and benchmarks;
# parallel and jq run the README's multi-machine recipes in the tests.
packages="git cmake make g++ qt6-base-dev qt6-image-formats-plugins libgl-dev ghostscript
fonts-liberation libgs-dev libtiff-dev libtiff-tools zlib1g-dev hyperfine clang-format time
desktop-file-utils appstream dpkg-dev file lintian man-db parallel jq util-linux
enscript a2ps groff gnuplot-nox graphviz poppler-utils psutils"
missing=""
for package in $packages; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
        missing="$missing $package"
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" -eq 0 ]; then sudo=""; else sudo="sudo"; fi
$sudo apt-get update
# shellcheck disable=SC2086
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends $missing
