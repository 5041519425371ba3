#!/usr/bin/env bash
# Builds the release: the archive build/release/parvane-<version>-win32.zip (the stripped
# plug-in, parvane-host.exe, parvane-cli.exe (64-bit, from the release-win64 build), the
# readmes, the licences and the bundled example) and the Debian package
# build/deb/parvane-mlt_<version>_amd64.deb (the MLT module, its descriptions, Shotcut's and
# Kdenlive's files; release/deb-files.txt lists them). The same commit gives the same bytes
# in any folder at any time; both carry the commit's time (or SOURCE_DATE_EPOCH when it is
# set). Installs what is missing first.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release-win64 >/dev/null
cmake --build --preset release-win64 -j "$(nproc)" >/dev/null
cmake --preset release >/dev/null
rm -f build/release/parvane-*-win32.zip
cmake --build --preset release -j "$(nproc)" >/dev/null
cmake --preset deb >/dev/null
rm -f build/deb/parvane-mlt_*_amd64.deb
cmake --build --preset deb -j "$(nproc)" >/dev/null
zip=$(ls build/release/parvane-*-win32.zip)
deb=$(ls build/deb/parvane-mlt_*_amd64.deb)
echo "release: $(pwd)/$zip" >&2
echo "release: $(pwd)/$deb" >&2
(cd build/release && sha256sum "$(basename "$zip")")
(cd build/deb && sha256sum "$(basename "$deb")")
