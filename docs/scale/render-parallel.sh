#!/usr/bin/env bash
# Renders a clip with parvane-cli in segments side by side through GNU parallel, on this
# machine or on the machines of an --sshlogin list, and joins them into one clip that is the
# whole run's, byte for byte (docs/scale.md).
#
#   render-parallel.sh SETTINGS.txt IN.y4m OUT.y4m [SEGMENTS [SSHLOGIN]]
#
# SEGMENTS (4) is how many parts; SSHLOGIN is GNU parallel's list of machines, such as
# "8/alice@render1,8/render2,:" (":" is this machine): each gets the clip and the settings
# copied over once, renders its parts and sends them back. parvane-cli must be on each
# machine's PATH, or named by PARVANE_CLI (the same path everywhere).
set -euo pipefail
[ $# -ge 3 ] || { sed -n '7p' "$0" >&2; exit 2; }
settings=$1 in=$2 out=$3 segments=${4:-4} logins=${5:-}
cli=${PARVANE_CLI:-parvane-cli}
here=$(cd "$(dirname "$0")" && pwd)

# The parts go into a folder beside the output, which is removed afterwards; the clip is
# linked into it (or copied where a link cannot be made).
parts=$(mktemp -d "$(cd "$(dirname "$out")" && pwd)/.parvane-parts.XXXXXX")
trap 'rm -rf "$parts"' EXIT
# Names of this run's own: on another machine they land in the login's home folder.
run=${parts##*.}
cp "$settings" "$parts/settings-$run.txt"
ln "$in" "$parts/clip-$run.y4m" 2>/dev/null || cp "$in" "$parts/clip-$run.y4m"

remote=()
if [ -n "$logins" ]; then
    # Copies the clip and the settings to each machine once, fetches each part, and removes
    # what it copied.
    remote=(--sshlogin "$logins" --basefile "clip-$run.y4m" --basefile "settings-$run.txt"
            --return "part-$run-{= \$_=sprintf(\"%04d\",\$_) =}.y4m" --cleanup)
fi
(cd "$parts" && seq 0 $((segments - 1)) | parallel --halt now,fail=1 "${remote[@]}" \
    "$cli" apply --quiet --settings "settings-$run.txt" --frames "{}/$segments" \
    "clip-$run.y4m" "part-$run-{= \$_=sprintf(\"%04d\",\$_) =}.y4m")
"$here/join-segments.sh" "$out" "$parts"/part-"$run"-*.y4m
