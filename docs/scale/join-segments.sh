#!/usr/bin/env bash
# Joins segments that parvane-cli apply --frames rendered into one clip: the first whole,
# each other without its first line, the stream header, which must be the first's. The
# clip appears only whole (a temporary file beside it, renamed at the end).
#
#   join-segments.sh OUT.y4m SEGMENT.y4m...      (in the order of their frames)
set -euo pipefail
[ $# -ge 2 ] || { sed -n '6p' "$0" >&2; exit 2; }
out=$1
shift
header=$(head -n 1 "$1")
for segment in "$@"; do
    [ "$(head -n 1 "$segment")" = "$header" ] \
        || { echo "join-segments: $segment: its header is not $1's" >&2; exit 1; }
done
temporary=$(mktemp "$out.XXXXXX")
trap 'rm -f "$temporary"' EXIT
{
    cat "$1"
    shift
    for segment in "$@"; do
        tail -n +2 "$segment"
    done
} >"$temporary"
chmod 644 "$temporary"
mv "$temporary" "$out"
trap - EXIT
