#!/usr/bin/env bash
# Builds the release archive build/release/parvane-<version>-win32.zip: the stripped plug-in,
# parvane-host.exe, parvane-cli.exe (64-bit, from the release-win64 build), the readmes, the
# licences and the bundled example. The same commit gives
# the same bytes in any folder at any time; the archive's entries carry the commit's time
# (or SOURCE_DATE_EPOCH when it is set). Installs what is missing first.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset release-win64 >/dev/null
cmake --build --preset release-win64 -j "$(nproc)" >/dev/null
cmake --preset release >/dev/null
rm -f build/release/parvane-*-win32.zip
cmake --build --preset release -j "$(nproc)" >/dev/null
zip=$(ls build/release/parvane-*-win32.zip)
echo "release: $(pwd)/$zip" >&2
(cd build/release && sha256sum "$(basename "$zip")")
