#!/usr/bin/env bash
# Builds and runs the benchmarks: process_frame against one memcpy of the picture, natively
# and in the 32-bit build under Wine, and through the real DLL and host interface; one step of
# the tuning host (window --clip) from the key to the screen; then the tool against ffmpeg.
# Each line reads "<build> <size> <case> ratio <number>"; the step's lines read
# "step <size> <milliseconds> ms" and "step <size> ratio <number>"; melt with the MLT module
# against melt alone, "mlt <size> <case> vs-melt <ratio>".
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake --preset native >/dev/null && cmake --build --preset native -j "$(nproc)" --target process_bench parvane_cli >/dev/null
if [ -f build/native/mlt/Makefile ]; then
    cmake --build --preset native -j "$(nproc)" --target mltparvane >/dev/null
fi
cmake --preset win32 >/dev/null && cmake --build --preset win32 -j "$(nproc)" >/dev/null
build/native/bench/process_bench
build/win32/wine-run build/win32/bench/process_bench.exe
if [ -f build/win32/parvane-host.exe ]; then
    build/win32/wine-run build/win32/parvane-host.exe bench --dll build/win32/parvane.dll
    # A step of the tuning host, on a virtual screen with room for the picture at 1:1. Wine's
    # server keeps the display of the run before for a few seconds: let it end first.
    WINEPREFIX="$PWD/build/win32/wine-prefix" wineserver -w
    for size in 1920x1080 3840x2160; do
        xvfb-run -a -s "-screen 0 2560x1440x24" build/win32/wine-run build/win32/parvane-host.exe \
            bench --step --size "$size" --repeats 40 --dll build/win32/parvane.dll
        WINEPREFIX="$PWD/build/win32/wine-prefix" wineserver -w
    done
    # And its server, which knew that display, before the tool is timed without one.
    WINEPREFIX="$PWD/build/win32/wine-prefix" wineserver -w
fi
# parvane-host apply against ffmpeg: "tool <size> <case> vs-ffmpeg <ratio>".
if command -v ffmpeg >/dev/null; then
    scripts/bench-tool.sh build/win32
fi
# melt with the MLT module against melt alone: "mlt <size> <case> vs-melt <ratio>".
if command -v melt >/dev/null && command -v ffmpeg >/dev/null && [ -f build/native/mlt/libmltparvane.so ]; then
    scripts/bench-mlt.sh build/native/mlt/libmltparvane.so
fi
