#!/usr/bin/env bash
# Runs every test: the portable core natively, under ASan + UBSan with the fuzz targets, under
# ThreadSanitizer (the pipeline's threads), and
# the 32-bit plug-in, its settings window and the command-line host under Wine and Xvfb,
# parvane-cli.exe under 64-bit Wine; then builds the release archive twice from clean clones
# and checks it.
# Installs what is missing first. Under CI (CI=true) warnings are errors.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh

suffix=""
[ "${CI:-}" = "true" ] && suffix="-ci"
jobs=$(nproc)

status=0
for preset in native native-asan native-tsan win32 win64; do
    echo "== $preset$suffix" >&2
    cmake --preset "$preset$suffix" >/dev/null
    cmake --build --preset "$preset$suffix" -j "$jobs"
    ctest --preset "$preset$suffix" --show-only=json-v1 | tests/check_timeouts.py || status=1
    if [ "$preset" = win32 ]; then
        # The settings window's tests need a display; each run gets its own virtual one,
        # which never resets (a reset as the last client leaves refuses a test's next one).
        xvfb-run -a -s "-screen 0 1024x768x24 -noreset" ctest --preset "$preset$suffix" -j "$jobs" || status=1
    else
        ctest --preset "$preset$suffix" -j "$jobs" || status=1
    fi
done
echo "== release" >&2
# Under a time limit too, like every test: a hang fails it by name.
timeout 900 tests/release/check-release.sh build/win32 || { echo "release check failed or timed out" >&2; status=1; }
exit $status
