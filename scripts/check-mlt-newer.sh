#!/usr/bin/env bash
# The MLT module against a newer MLT than Debian 12's: Debian 13's (MLT 7.30), in a system
# of its own made by debootstrap in FOLDER (/var/tmp/parvane-trixie by default; made once,
# about 700 MB). The module is built there against that MLT (build/native-trixie), and the
# cases of tests/e2e/mlt.py run in its melt against parvane-host apply of the win32 build,
# the 10-bit pictures of MLT 7.16 on among them. Outside the test command: it needs root
# (debootstrap, chroot, mounts) and a download of Debian 13's packages.
#   scripts/check-mlt-newer.sh [FOLDER]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
system=${1:-/var/tmp/parvane-trixie}
build=$root/build/win32
for f in parvane-host.exe parvane.dll wine-run; do
    [ -e "$build/$f" ] || { echo "check-mlt-newer: $build/$f is missing; build win32 first" >&2; exit 1; }
done
if [ ! -x "$system/usr/bin/melt" ]; then
    command -v debootstrap >/dev/null || apt-get install -y -qq debootstrap
    debootstrap --variant=minbase trixie "$system" http://deb.debian.org/debian
    cp /etc/resolv.conf "$system/etc/"
    chroot "$system" apt-get update -qq
    chroot "$system" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq \
        --no-install-recommends melt libmlt-dev libmlt-data g++ cmake make pkg-config \
        googletest ffmpeg
fi

# The system's /proc and /dev, and this tree at its own path, for as long as the check runs.
mounted=()
unmount() { for m in "${mounted[@]}"; do umount -l "$m" || true; done; }
trap unmount EXIT
bind() {   # SOURCE TARGET
    mkdir -p "$2"
    mountpoint -q "$2" || { mount --bind "$1" "$2"; mounted=("$2" "${mounted[@]}"); }
}
mountpoint -q "$system/proc" || { mount -t proc proc "$system/proc"; mounted=("$system/proc" "${mounted[@]}"); }
bind /dev "$system/dev"
bind "$root" "$system$root"

chroot "$system" sh -c "cd '$root' && cmake -S . -B build/native-trixie -DCMAKE_BUILD_TYPE=Release >/dev/null \
    && cmake --build build/native-trixie -j\"\$(nproc)\" --target mltparvane packed_pictures_tests >/dev/null \
    && build/native-trixie/tests/native/packed_pictures_tests --gtest_brief=1"
echo "MLT in $system: $(chroot "$system" melt --version 2>/dev/null | head -1)"
work=$root/build/native-trixie/e2e
failed=0
for case in query_describes settings_file y4m_matches_apply h264_matches_apply filter_on_two_clips \
            scaled animated time_values bad_inputs misspelt_names project_root earlier_effects \
            deep_matches_apply; do
    timeout 900 python3 "$root/tests/e2e/mlt.py" --wine-run "$build/wine-run" \
        --exe "$build/parvane-host.exe" --dll "$build/parvane.dll" \
        --module "$root/build/native-trixie/mlt/libmltparvane.so" --melt-root "$system" \
        --work "$work" "$case" || failed=1
done
exit $failed
