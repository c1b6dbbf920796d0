#!/bin/sh
# Runs the README's test command where nothing was installed by hand: a fresh
# minimal Debian 12 root (debootstrap --variant=minbase) with only git added,
# and a clean clone of this repository's HEAD inside it.
# Usage: scripts/check-fresh-debian.sh [folder for the root]   (needs root)
# Set DEBIAN_MIRROR to use another mirror.
set -eu
repo=$(cd "$(dirname "$0")/.." && pwd)
mirror=${DEBIAN_MIRROR:-http://deb.debian.org/debian}
[ "$(id -u)" -eq 0 ] || { echo "check-fresh-debian: run as root (debootstrap, chroot)" >&2; exit 1; }
if ! command -v debootstrap >/dev/null; then
    apt-get update >/dev/null
    DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends debootstrap >/dev/null
fi
root=${1:-$(mktemp -d /var/tmp/pelvorin-fresh.XXXXXX)}

cleanup() {
    for mount in dev/pts dev sys proc; do
        mountpoint -q "$root/$mount" 2>/dev/null && umount -l "$root/$mount"
    done
    # Only remove the root once nothing is mounted inside it any more.
    if ! grep -q " $root/" /proc/mounts; then rm -rf "$root"; fi
}
trap cleanup EXIT
trap 'exit 129' HUP
trap 'exit 130' INT
trap 'exit 143' TERM

echo "check-fresh-debian: bootstrapping a minimal Debian 12 in $root"
debootstrap --variant=minbase bookworm "$root" "$mirror" >"$root.debootstrap.log" 2>&1 ||
    { cat "$root.debootstrap.log" >&2; exit 1; }
rm -f "$root.debootstrap.log"
mount -t proc proc "$root/proc"
mount -t sysfs sys "$root/sys"
mount --bind /dev "$root/dev"
mount --bind /dev/pts "$root/dev/pts"
cp /etc/resolv.conf "$root/etc/resolv.conf"

in_root() { chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"; }
in_root apt-get update >/dev/null
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends git ca-certificates >/dev/null
# A clean clone of what is committed, made by the root's own git.
mkdir -p "$root/mnt/origin"
mount --bind "$repo" "$root/mnt/origin"
in_root git config --global --add safe.directory '*'
status=0
in_root git clone -q /mnt/origin /root/pelvorin || status=$?
umount "$root/mnt/origin"
[ "$status" -eq 0 ] || exit "$status"
echo "check-fresh-debian: running scripts/test.sh in the fresh root"
in_root sh -c 'cd /root/pelvorin && scripts/test.sh'
echo "check-fresh-debian: the README's test command passed on a fresh Debian 12"
