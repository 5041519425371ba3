#!/usr/bin/env bash
# The Debian package as a user installs it: in a fresh Debian 12 system of its own, made by
# debootstrap in FOLDER (/var/tmp/parvane-bookworm by default; made once, about 300 MB), with
# melt installed, `apt install ./parvane-mlt_<version>_amd64.deb`; then melt lists the filter
# and describes it, and the files for Shotcut and Kdenlive are where those programs read
# them; then `apt remove parvane-mlt`, after which the system holds exactly the files it
# held before the package came. Outside the test command: it needs root (debootstrap,
# chroot, mounts) and a download of Debian 12's packages.
#   scripts/check-deb-install.sh [DEB [FOLDER]]     (DEB: build/deb/parvane-mlt_*_amd64.deb)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
fail() { echo "check-deb-install: $*" >&2; exit 1; }
[ "$(id -u)" -eq 0 ] || fail "needs root (debootstrap, chroot)"
if [ $# -ge 1 ]; then
    deb=$1
else
    debs=("$root"/build/deb/parvane-mlt_*_amd64.deb)
    [ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "no single package in build/deb; run scripts/release.sh"
    deb=${debs[0]}
fi
[ -f "$deb" ] || fail "no package at $deb"
system=${2:-/var/tmp/parvane-bookworm}
if [ ! -x "$system/usr/bin/apt-get" ]; then
    command -v debootstrap >/dev/null || apt-get install -y -qq debootstrap
    debootstrap --variant=minbase bookworm "$system" http://deb.debian.org/debian
fi
cp /etc/resolv.conf "$system/etc/"
mounted=()
unmount() { for m in "${mounted[@]}"; do umount -l "$m" || true; done; rm -f "$system/tmp/$(basename "$deb")"; }
trap unmount EXIT
for m in proc dev dev/pts; do
    if ! mountpoint -q "$system/$m"; then
        if [ $m = proc ]; then mount -t proc proc "$system/proc"; else mount --bind "/$m" "$system/$m"; fi
        mounted=("$system/$m" "${mounted[@]}")
    fi
done
in_root() { chroot "$system" env DEBIAN_FRONTEND=noninteractive LC_ALL=C "$@"; }

in_root apt-get update -qq
in_root apt-get install -y -qq --no-install-recommends melt >/dev/null
in_root dpkg-query -W parvane-mlt >/dev/null 2>&1 && in_root apt-get purge -y -qq parvane-mlt >/dev/null

# Every file and folder of the system, but for what apt and dpkg keep of their own doings.
snapshot() {
    (cd "$system" && find . -xdev \( -path ./proc -o -path ./dev -o -path ./tmp -o -path ./var/log \
        -o -path ./var/cache -o -path ./var/lib/apt -o -path ./var/lib/dpkg \) -prune -o -print) | sort
}
before=$(snapshot)

cp "$deb" "$system/tmp/"
in_root apt-get install -y -qq "/tmp/$(basename "$deb")" >/dev/null
echo "check-deb-install: installed $(in_root dpkg-query -W -f='${Package} ${Version}' parvane-mlt) in $system" >&2
in_root melt -query filters 2>/dev/null | grep -qx '  - parvane' || fail "melt -query filters does not list parvane"
described=$(in_root melt -query filter=parvane 2>/dev/null)
grep -q 'identifier: parvane' <<<"$described" && grep -q 'title: Parvane area copy' <<<"$described" \
    || fail "melt -query filter=parvane does not describe it: $described"
echo "check-deb-install: melt -query filter=parvane: $(grep -c '^  - identifier:' <<<"$described") properties" >&2
for f in /usr/share/shotcut/qml/filters/parvane/meta.qml /usr/share/shotcut/qml/filters/parvane/vui.qml \
         /usr/share/kdenlive/effects/parvane.xml /usr/share/doc/parvane-mlt/copyright; do
    [ -f "$system$f" ] || fail "$f is not installed"
done
said=$(in_root parvane-cli --version 2>&1) && [ "$said" = "parvane-cli $(in_root dpkg-query -W -f='${Version}' parvane-mlt)" ] \
    || fail "the installed parvane-cli --version says: $said"
added=$(comm -13 <(echo "$before") <(snapshot) | wc -l)
echo "check-deb-install: the package added $added files and folders" >&2

in_root apt-get remove -y -qq parvane-mlt >/dev/null
status=$(in_root dpkg-query -W -f='${db:Status-Abbrev}' parvane-mlt 2>/dev/null || true)
case "$status" in ""|un*) ;; *) fail "after apt remove, dpkg holds parvane-mlt as '$status'" ;; esac
left=$(comm -3 <(echo "$before") <(snapshot))
[ -z "$left" ] || fail "apt remove left the system changed: $left"
echo "check-deb-install: apt remove left the system as it was before" >&2
