#!/usr/bin/env bash
# The main job: runs the plug-in DLL through parvane-host on the bundled example, a
# 640 x 480 clip that the tool generates, with examples/default-settings.txt, and says
# where the output is; then the same with parvane-cli, the native tool, whole and in two
# segments joined, each compared with parvane-host's result byte for byte; then through
# melt with the MLT module. The last two where the native build (and melt) are there.
# Needs the win32 build:
#   cmake --preset win32 && cmake --build --preset win32 -j"$(nproc)"
#   scripts/run-default.sh [BUILD_DIR [OUTPUT_DIR]]
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build/win32}" 2>/dev/null && pwd) || {
    echo "run-default: no build directory ${1:-$root/build/win32}; build first:" >&2
    echo "  cmake --preset win32 && cmake --build --preset win32 -j\"\$(nproc)\"" >&2
    exit 1
}
out=${2:-$build/default-output}
for f in parvane-host.exe parvane.dll wine-run; do
    if [ ! -e "$build/$f" ]; then
        echo "run-default: $build/$f is missing; build first:" >&2
        echo "  cmake --preset win32 && cmake --build --preset win32 -j\"\$(nproc)\"" >&2
        exit 1
    fi
done

# The build's own Wine prefix, made once (as the tests do).
sh "$root/cmake/wine-prefix-setup.sh" "$build/wine-run" "$build/wine-prefix"

mkdir -p "$out"
out=$(cd "$out" && pwd)
cd "$out"
host() { "$build/wine-run" "$build/parvane-host.exe" "$@"; }

cp "$root/examples/default-settings.txt" settings.txt
host to-block settings.txt settings.bin
host generate --size 640x480 --frames 120 --chroma 420jpeg clip.y4m
host apply --quiet --settings settings.txt clip.y4m result.y4m
host apply --quiet --settings settings.txt --preview clip.y4m result-preview.y4m

echo "parvane-host ran the plug-in (source frames 10-19, area (100,50)-(200,150),"
echo "destination frames 100-109 at (300,200)) over a generated 640x480 clip of 120 frames."
echo "output in $out:"
echo "  clip.y4m            the generated input"
echo "  settings.txt        the settings; settings.bin the same as the host's 80-byte block"
echo "  result.y4m          the result"
echo "  result-preview.y4m  the result with the preview checkbox on"
if command -v ffmpeg >/dev/null 2>&1; then
    # Frame 105 shows source frame 15.
    png() { ffmpeg -v error -nostdin -y -i "$1" -vf "select=eq(n\\,$2)" -frames:v 1 "$3"; }
    png result.y4m 105 frame105.png
    png result-preview.y4m 105 frame105-preview.png
    png clip.y4m 15 source-frame15.png
    echo "  frame105.png        destination frame 105, showing the area of source frame 15"
    echo "  frame105-preview.png  the same frame with preview: the copied pixels white"
    echo "  source-frame15.png  source frame 15, for comparison"
else
    echo "  (ffmpeg is not installed: no PNG frames)"
fi

# The same with parvane-cli, the native tool (or the one that PARVANE_CLI names): whole, and
# in two segments (docs/scale.md) joined, the second without its header line.
cli=${PARVANE_CLI:-$root/build/native/parvane-cli}
if [ -x "$cli" ]; then
    "$cli" apply --quiet --settings settings.txt clip.y4m result-cli.y4m
    "$cli" apply --quiet --settings settings.txt --preview clip.y4m result-cli-preview.y4m
    "$cli" apply --quiet --settings settings.txt --frames 0..59 clip.y4m segment-1.y4m
    "$cli" apply --quiet --settings settings.txt --frames 60.. clip.y4m segment-2.y4m
    { cat segment-1.y4m; tail -n +2 segment-2.y4m; } > result-joined.y4m
    for pair in result.y4m:result-cli.y4m result-preview.y4m:result-cli-preview.y4m \
                result.y4m:result-joined.y4m; do
        cmp -s "${pair%%:*}" "${pair#*:}" || {
            echo "run-default: ${pair#*:} differs from parvane-host's ${pair%%:*}" >&2
            exit 1
        }
    done
    echo "parvane-cli, the native tool ($cli), made the same, byte for byte:"
    echo "  result-cli.y4m      the result; result-cli-preview.y4m with the preview"
    echo "  result-joined.y4m   segment-1.y4m (frames 0-59) and segment-2.y4m (60-119) joined"
else
    echo "(the native tool $cli is missing: no run of parvane-cli;"
    echo " cmake --preset native && cmake --build --preset native builds it)"
fi

# The same example through melt with the MLT module of the native build (or the one that
# PARVANE_MLT_MODULE names), loaded from a module folder of links as a user without root
# loads it. melt reads the 4:2:0 clip as 4:2:2, so the luma is the tool's exactly, the
# chroma nearly.
module=${PARVANE_MLT_MODULE:-$root/build/native/mlt/libmltparvane.so}
if command -v melt >/dev/null 2>&1 && [ -f "$module" ]; then
    repository=$("$root/mlt/module-folder.sh" "$module" "$out/mlt-modules" | sed -n 's/^MLT_REPOSITORY=//p')
    printf '%s\n' description=clip frame_rate_num=25 frame_rate_den=1 width=640 height=480 \
        progressive=1 sample_aspect_num=1 sample_aspect_den=1 display_aspect_num=4 \
        display_aspect_den=3 colorspace=601 > melt-profile
    # run-melt.sh runs melt again when it stalls at its start (MLT 7.12's own race).
    MLT_REPOSITORY=$repository "$root/mlt/run-melt.sh" -silent -profile melt-profile clip.y4m \
        -attach-clip parvane:settings.txt -consumer avformat:result-melt.y4m \
        f=yuv4mpegpipe vcodec=wrapped_avframe pix_fmt=yuv420p an=1 real_time=-1 2>melt.log || {
        cat melt.log >&2
        echo "run-default: melt failed (above)" >&2
        exit 1
    }
    echo "melt ran the MLT module (libmltparvane.so, filter parvane) on the same clip and settings:"
    echo "  result-melt.y4m     melt's result; MLT_REPOSITORY=$repository"
    if command -v ffmpeg >/dev/null 2>&1; then
        png result-melt.y4m 105 frame105-melt.png
        echo "  frame105-melt.png   its destination frame 105"
    fi
else
    echo "(melt or the MLT module $module is missing: no render through melt;"
    echo " cmake --preset native && cmake --build --preset native builds the module)"
fi
