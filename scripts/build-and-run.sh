#!/usr/bin/env bash
# Builds the plug-in and everything around it, then runs the plug-in on the bundled default
# clip and settings through the command-line host. Installs what is missing first.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs=$(nproc)
cmake --preset win32 >/dev/null
cmake --build --preset win32 -j "$jobs"
cmake --preset native >/dev/null
cmake --build --preset native -j "$jobs"
echo "plug-in: $(pwd)/build/win32/parvane.dll" >&2
echo "native tool: $(pwd)/build/native/parvane-cli" >&2
exec scripts/run-default.sh
