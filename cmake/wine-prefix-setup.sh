#!/bin/sh
# Makes the build's private Wine prefix once, before any test runs a Windows program in it,
# and tells Wine which installed font stands for the settings window's face. Each step runs
# only when its result is missing, so a ready prefix costs a file test and a grep.
set -e
wine_run="$1"
prefix="$2"
if [ ! -f "$prefix/.parvane-ready" ]; then
    "$wine_run" wineboot --init >/dev/null 2>&1 || true
    WINEPREFIX="$prefix" wineserver -w || true
    touch "$prefix/.parvane-ready"
fi
# The settings window asks for "ＭＳ Ｐゴシック" (code page 932), which Linux does not have:
# IPA's proportional Gothic (fonts-ipafont-gothic), a face of the same kind, takes its place.
if ! grep -q '"=\"IPAPGothic\"' "$prefix/user.reg" 2>/dev/null; then
    "$wine_run" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v 'ＭＳ Ｐゴシック' \
        /t REG_SZ /d IPAPGothic /f >/dev/null 2>&1 || true
    WINEPREFIX="$prefix" wineserver -w || true
fi
# Without a window manager (Xvfb) a managed window's destruction waits two seconds for the
# manager to withdraw it; windows that Wine manages itself go at once.
if ! grep -q '"Managed"="N"' "$prefix/user.reg" 2>/dev/null; then
    "$wine_run" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f \
        >/dev/null 2>&1 || true
    WINEPREFIX="$prefix" wineserver -w || true
fi
# A test program that crashes ends at once, failing its test by its status: no debugger is
# started to attach to it and wait (Wine's default), which would hold the test until its
# time limit. parvane-host handles its own faults and never reaches this.
if ! grep -q '"Debugger"="false"' "$prefix/system.reg" 2>/dev/null; then
    "$wine_run" reg add 'HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug' /v Debugger \
        /t REG_SZ /d false /f >/dev/null 2>&1 || true
    WINEPREFIX="$prefix" wineserver -w || true
fi
