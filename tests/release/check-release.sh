#!/usr/bin/env bash
# Builds the release twice, from two clean clones of the commit at HEAD in two folders of
# different depth, one after the other, and checks that the plug-in, parvane-host.exe,
# parvane-cli.exe, the archive and the Debian package come out the same bytes. Then checks the
# archive (check_zip.py), the plug-in in it as the host and Windows read it
# (tests/win32/check_dll_file.py), parvane-host.exe from it under Wine (its version and its
# block of the bundled example), parvane-cli.exe from it under 64-bit Wine (the same), and the
# package (check_deb.py: its files, lintian, melt).
#   tests/release/check-release.sh [WIN32_BUILD_DIR]    (default build/win32, for Wine)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
python=/usr/bin/python3   # Debian's, with pefile
fail() { echo "release check: $*" >&2; exit 1; }
win32=$(cd "${1:-$root/build/win32}" 2>/dev/null && pwd) \
    || fail "no win32 build at ${1:-$root/build/win32}; cmake --preset win32 && cmake --build --preset win32"
# A clean clone takes the time of its commit; so does this check.
unset SOURCE_DATE_EPOCH

commit=$(git -C "$root" rev-parse HEAD)
epoch=$(git -C "$root" log -1 --format=%ct)
if [ -n "$(git -C "$root" status --porcelain)" ]; then
    echo "release check: builds commit ${commit:0:12}; uncommitted changes are not in it" >&2
fi
work=$(mktemp -d "${TMPDIR:-/tmp}/parvane-release.XXXXXX")
trap 'rm -rf "$work"' EXIT

copies=("$work/a" "$work/second/copy/of/the/tree")
for dir in "${copies[@]}"; do
    git clone -q "$root" "$dir"
    git -C "$dir" checkout -q --detach "$commit"
    (cd "$dir" && scripts/release.sh) >"$dir.log" 2>&1 || { cat "$dir.log" >&2; fail "the release build in $dir failed"; }
done

zips=("${copies[0]}"/build/release/parvane-*-win32.zip)
[ ${#zips[@]} -eq 1 ] && [ -f "${zips[0]}" ] || fail "no single archive in ${copies[0]}/build/release"
zip=${zips[0]}
name=$(basename "$zip")
plugin=$(unzip -Z1 "$zip" | grep -x 'parvane\.[^/]*' | head -n 1)
for f in "$plugin" parvane-host.exe ../release-win64/parvane-cli.exe "$name"; do
    one=$(sha256sum <"${copies[0]}/build/release/$f")
    two=$(sha256sum <"${copies[1]}/build/release/$f")
    [ "$one" = "$two" ] || fail "$f differs between the two builds: ${one%% *} and ${two%% *}"
    echo "release check: $f ${one%% *} in both builds" >&2
done

debs=("${copies[0]}"/build/deb/parvane-mlt_*_amd64.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "no single package in ${copies[0]}/build/deb"
deb=${debs[0]}
one=$(sha256sum <"$deb")
two=$(sha256sum <"${copies[1]}/build/deb/$(basename "$deb")")
[ "$one" = "$two" ] || fail "$(basename "$deb") differs between the two builds: ${one%% *} and ${two%% *}"
echo "release check: $(basename "$deb") ${one%% *} in both builds" >&2
"$python" "$root/tests/release/check_deb.py" "$deb" --epoch "$epoch" --tree "${copies[0]}" \
    || fail "the package $(basename "$deb") is not as expected"

"$python" "$root/tests/release/check_zip.py" "$zip" --epoch "$epoch" --tree "${copies[0]}" \
    --reference "$win32/$plugin"

mkdir "$work/unpacked"
(cd "$work/unpacked" && unzip -q "$zip")
"$python" "$root/tests/win32/check_dll_file.py" "$work/unpacked/$plugin"
cmp -s "$work/unpacked/$plugin" "${copies[0]}/build/release/$plugin" \
    || fail "the plug-in in $name is not the one built"

# parvane-host.exe from the archive, with the plug-in beside it, as a user runs them.
sh "$root/cmake/wine-prefix-setup.sh" "$win32/wine-run" "$win32/wine-prefix"
cd "$work/unpacked"
version=${name#parvane-}
version=${version%-win32.zip}
said=$("$win32/wine-run" parvane-host.exe --version | tr -d '\r')
[ "$said" = "parvane-host $version" ] || fail "parvane-host --version says '$said', the archive $version"
"$win32/wine-run" parvane-host.exe to-block examples/default-settings.txt "$work/block.bin"
cmp -s "$work/block.bin" examples/default-settings.bin \
    || fail "examples/default-settings.bin is not the block of examples/default-settings.txt"
cmp -s parvane-cli.exe "${copies[0]}/build/release-win64/parvane-cli.exe" \
    || fail "parvane-cli.exe in $name is not the one built"

# parvane-cli.exe from the archive under 64-bit Wine, in the first copy's win64 prefix.
win64="${copies[0]}/build/release-win64"
sh "$root/cmake/wine-prefix-setup.sh" "$win64/wine-run" "$win64/wine-prefix"
said=$("$win64/wine-run" parvane-cli.exe --version | tr -d '\r')
[ "$said" = "parvane-cli $version" ] || fail "parvane-cli --version says '$said', the archive $version"
"$win64/wine-run" parvane-cli.exe to-block examples/default-settings.txt "$work/block-cli.bin"
cmp -s "$work/block-cli.bin" examples/default-settings.bin \
    || fail "parvane-cli.exe makes another block of examples/default-settings.txt"
WINEPREFIX="$win64/wine-prefix" wineserver -k 2>/dev/null || true
echo "release check: $name and $(basename "$deb") built twice alike, and as expected" >&2
