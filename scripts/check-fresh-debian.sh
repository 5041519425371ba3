#!/usr/bin/env bash
# The README's test command in a fresh minimal Debian 12, where nothing is installed yet: a
# system made by debootstrap (once, in BASE; about 200 MB), copied afresh for every check
# into WORK, a clean clone of HEAD in its root's home folder, and `CI=true bash .ci/run` run
# there as root, as CI runs it. Every package that the build and the tests need must come
# from scripts/install-deps.sh. Outside the test command: it needs root (debootstrap,
# chroot, mounts) and a download of Debian 12's packages.
#   scripts/check-fresh-debian.sh [BASE [WORK]]
#       (default /var/tmp/parvane-bookworm and /var/tmp/parvane-fresh)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
base=${1:-/var/tmp/parvane-bookworm}
work=${2:-/var/tmp/parvane-fresh}
[ "$(id -u)" -eq 0 ] || { echo "check-fresh-debian: run as root" >&2; exit 1; }
if [ ! -x "$base/usr/bin/apt-get" ]; then
    command -v debootstrap >/dev/null || apt-get install -y -qq debootstrap
    debootstrap --variant=minbase bookworm "$base" http://deb.debian.org/debian
fi

mounted=()
unmount() { for m in "${mounted[@]}"; do umount -l "$m" 2>/dev/null || true; done; }
trap unmount EXIT
mount_in() {   # TYPE-OR-bind SOURCE TARGET
    mkdir -p "$3"
    if [ "$1" = bind ]; then mount --bind "$2" "$3"; else mount -t "$1" "$2" "$3"; fi
    mounted=("$3" "${mounted[@]}")
}

rm -rf "$work"
cp -a "$base" "$work"
cp /etc/resolv.conf "$work/etc/"
mount_in proc proc "$work/proc"
mount_in sysfs sys "$work/sys"
mount_in bind /dev "$work/dev"
mount_in bind /dev/pts "$work/dev/pts"
mount_in bind /dev/shm "$work/dev/shm"
git clone -q "$root" "$work/root/parvane"
git -C "$work/root/parvane" checkout -q --detach "$(git -C "$root" rev-parse HEAD)"
start=$(date +%s)
status=0
chroot "$work" env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
    TERM=dumb CI=true sh -c 'cd /root/parvane && bash .ci/run' || status=$?
echo "check-fresh-debian: .ci/run exited $status after $(( $(date +%s) - start )) s in $work" >&2
exit $status
