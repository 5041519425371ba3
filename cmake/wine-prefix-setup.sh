#!/bin/sh
# Makes the build's private Wine prefix once, before any test runs a Windows program in it.
set -e
wine_run="$1"
prefix="$2"
if [ ! -f "$prefix/.parvane-ready" ]; then
    "$wine_run" wineboot --init >/dev/null 2>&1 || true
    WINEPREFIX="$prefix" wineserver -w || true
    touch "$prefix/.parvane-ready"
fi
