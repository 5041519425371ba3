#!/usr/bin/env bash
# Installs what building and testing Parvane needs on Debian 12, where it is missing.
# As root directly, otherwise through sudo. Quiet and quick when everything is there.
set -euo pipefail

packages=(
    pkg-config                                           # finds MLT's development files
    git cmake make g++ clang libclang-rt-14-dev googletest   # native core, sanitizers, fuzzing
    g++-mingw-w64-i686                                   # the 32-bit Windows plug-in
    g++-mingw-w64-x86-64                                 # parvane-cli for 64-bit Windows
    wine wine32:i386 xvfb xauth                          # running it: Wine under a virtual display
    wine64                                               # and parvane-cli.exe under 64-bit Wine
    fonts-ipafont-gothic                                 # Japanese labels of the settings window
    ffmpeg                                               # clips for the end-to-end tests
    python3 python3-pefile binutils-mingw-w64-i686       # reading the built DLL's headers
    libstb-dev                                           # PNG writing for screenshots
    xdotool imagemagick                                  # driving windows, screenshots
    unzip                                                # opening the release archive
    melt libmlt-dev                                      # the MLT module and its tests in melt
    parallel python3-yaml                                # segments side by side; the Job's file
    dpkg-dev binutils lintian                            # the Debian package and its check
)
# The editors whose effects the module's files make, driven by the tests; without the
# packages they recommend (sound servers, optional codecs and the like).
lean_packages=(
    shotcut kdenlive dbus-daemon                         # Kdenlive needs a session bus
)

absent() {   # PACKAGE...: those that are not installed
    for p in "$@"; do
        dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$' || echo "$p"
    done
}
mapfile -t missing < <(absent "${packages[@]}")
mapfile -t missing_lean < <(absent "${lean_packages[@]}")
[ ${#missing[@]} -eq 0 ] && [ ${#missing_lean[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
echo "installing: ${missing[*]} ${missing_lean[*]}" >&2
if ! dpkg --print-foreign-architectures | grep -qx i386; then
    $sudo dpkg --add-architecture i386
fi
$sudo apt-get update -q
[ ${#missing[@]} -eq 0 ] || DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q "${missing[@]}" >&2
[ ${#missing_lean[@]} -eq 0 ] || DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -q \
    --no-install-recommends "${missing_lean[@]}" >&2
