#!/usr/bin/env bash
# For a user without root: makes a folder of MLT modules that holds links to every module of
# the system's MLT folder and to libmltparvane.so (with its descriptions), and prints the
# MLT_REPOSITORY=... line to use. MLT reads only the one folder that MLT_REPOSITORY names,
# in place of the system's, so the system's modules must be in it too.
#   mlt/module-folder.sh [MODULE.so [FOLDER]]
# MODULE.so: the built module (build/native/mlt/libmltparvane.so by default);
# FOLDER: ~/.local/lib/mlt-7-parvane by default. Running it again refreshes the links.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
module=${1:-$root/build/native/mlt/libmltparvane.so}
folder=${2:-$HOME/.local/lib/mlt-7-parvane}
if [ ! -f "$module" ]; then
    echo "module-folder: no module at $module; build it first:" >&2
    echo "  cmake --preset native && cmake --build --preset native -j\"\$(nproc)\"" >&2
    exit 1
fi
system=$(pkg-config --variable=moduledir mlt-framework-7 2>/dev/null || true)
[ -n "$system" ] || system=/usr/lib/x86_64-linux-gnu/mlt-7
if [ ! -d "$system" ]; then
    echo "module-folder: no MLT module folder at $system (is MLT 7 installed?)" >&2
    exit 1
fi
module=$(cd "$(dirname "$module")" && pwd)/$(basename "$module")
mkdir -p "$folder"
folder=$(cd "$folder" && pwd)
# Links only: what the folder held from an earlier run goes, nothing else of the user's.
find "$folder" -maxdepth 1 -type l -delete
for m in "$system"/*.so; do
    [ "$(basename "$m")" = libmltparvane.so ] && continue
    ln -s "$m" "$folder/"
done
ln -s "$module" "$folder/libmltparvane.so"
# The descriptions beside the module, which it finds through the link.
for y in link_parvane.yml filter_parvane.yml; do
    if [ ! -f "$(dirname "$module")/$y" ]; then
        echo "module-folder: $(dirname "$module")/$y is missing beside the module" >&2
        exit 1
    fi
done
echo "MLT_REPOSITORY=$folder"
