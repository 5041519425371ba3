#!/usr/bin/env bash
# parvane-host apply against ffmpeg on the same clip, in the same run:
#   tool <size> <case> vs-ffmpeg <ratio>
# the tool's time over ffmpeg's, medians of interleaved repeats, for 1920x1080 and
# 3840x2160 4:2:0 clips read from a file and from a pipe. The tool copies a quarter of the
# picture with the Y mask on, every frame from itself; ffmpeg runs the graph
#   [0:v]split[cur][src]; [src]crop=W/2:H/2:W/4:H/4[patch]; [cur][patch]overlay=0:0
# One more case at 1920x1080, `later`, from a file: the second half of the clip gets the
# first half's frames, so that every source frame has left the tool's cache when it is
# asked for; ffmpeg shifts the first half's crops in time and lays them over the second's:
#   [0:v]split[cur][src]; [src]trim=end_frame=N/2,setpts=PTS+N/2/(FRAME_RATE*TB),
#     crop=W/2:H/2:W/4:H/4[patch]; [cur][patch]overlay=0:0:eof_action=pass
# Both write a Y4M file. Each time is the whole command, Wine's start of the program
# included; Wine's server is kept running through the run (wineserver -p), as a system's
# services are, rather than started afresh for each program.
#   scripts/bench-tool.sh BUILD_DIR [WORK_DIR]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "$1" && pwd)
work=${2:-$build/bench-tool}
repeats=${BENCH_REPEATS:-5}
mkdir -p "$work"
cd "$work"
sh "$root/cmake/wine-prefix-setup.sh" "$build/wine-run" "$build/wine-prefix"
WINEPREFIX="$build/wine-prefix" wineserver -p 2>/dev/null || true   # one may be running
trap 'WINEPREFIX="$build/wine-prefix" wineserver -k 2>/dev/null || true' EXIT

now() { date +%s.%N; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# The fastest and slowest of the repeats: a wide spread of ffmpeg's own times says that the
# machine, not the programs, set the pace in this run.
spread() { printf '%s\n' "$@" | sort -g | awk 'NR == 1 { lo = $1 } { hi = $1 } END { printf "%.2f-%.2f", lo, hi }'; }
# ratio SIZE CASE TOOL_TIMES... -- FFMPEG_TIMES...
ratio() {
    local size=$1 c=$2 t=() f=()
    shift 2
    while [ "$1" != -- ]; do t+=("$1"); shift; done
    shift
    f=("$@")
    local a b
    a=$(median "${t[@]}") b=$(median "${f[@]}")
    printf 'tool %s %s vs-ffmpeg %.2f\n' "$size" "$c" "$(echo "$a / $b" | bc -l)"
    printf '  (%s: tool %.2f s [%s], ffmpeg %.2f s [%s], %d frames)\n' "$c" "$a" \
        "$(spread "${t[@]}")" "$b" "$(spread "${f[@]}")" "$frames" >&2
}

for size in 1920x1080 3840x2160; do
    w=${size%x*} h=${size#*x}
    frames=$(( w > 1920 ? 75 : 300 ))
    clip=clip-$size.y4m
    [ -f "$clip" ] || ffmpeg -v error -nostdin -f lavfi -i "testsrc2=s=$size:r=25" \
        -frames:v "$frames" -pix_fmt yuv420p -f yuv4mpegpipe "$clip"
    # settings FILE SRC_START SRC_END DST_START DST_END
    settings() {
        cat > "$1" <<SETTINGS
src_start = $2
src_end = $3
dst_start = $4
dst_end = $5
area_left = $((w / 4))
area_top = $((h / 4))
area_right = $((w * 3 / 4))
area_bottom = $((h * 3 / 4))
use_y = 1
y_value = 128
y_range = 64
SETTINGS
    }
    half=$((frames / 2))
    settings bench.txt 0 $((frames - 1)) 0 $((frames - 1))
    settings later.txt 0 $((half - 1)) $half $((frames - 1))
    crop="crop=$((w / 2)):$((h / 2)):$((w / 4)):$((h / 4))"
    graph="[0:v]split[cur][src];[src]$crop[patch];[cur][patch]overlay=0:0"
    later="[0:v]split[cur][src];[src]trim=end_frame=$half,setpts=PTS+$half/(FRAME_RATE*TB),$crop[patch];[cur][patch]overlay=0:0:eof_action=pass"
    # tool SETTINGS ARGS...; ff GRAPH ARGS...
    tool() { "$build/wine-run" "$build/parvane-host.exe" apply --quiet --settings "$@"; }
    ff() {
        local g=$1
        shift
        ffmpeg -v error -nostdin -y "$@" -filter_complex "$g" -f yuv4mpegpipe ff-out.y4m
    }
    # Each run writes a new output, as a user's run does: the outputs of the run before are
    # removed and the disk's writing of them finished (sync) before the clock starts, for both
    # programs alike. Each run reads its clip from the file cache: a machine that pages cold
    # files out between runs (this one does) would otherwise make the first reader of a
    # repeat pay for the disk, so the clip is read through once before the clock starts.
    # Which program goes first alternates from repeat to repeat.
    timed() {
        rm -f tool-out.y4m ff-out.y4m
        sync
        cat "$clip" > /dev/null
        local t0
        t0=$(now)
        "$@"
        echo "$(now) - $t0" | bc
    }
    tool_file() { tool bench.txt "$clip" tool-out.y4m; }
    ff_file() { ff "$graph" -i "$clip"; }
    tool_pipe() { cat "$clip" | tool bench.txt - tool-out.y4m; }
    ff_pipe() { cat "$clip" | ff "$graph" -f yuv4mpegpipe -i -; }
    tool_later() { tool later.txt "$clip" tool-out.y4m; }
    ff_later() { ff "$later" -i "$clip"; }
    declare -a tf=() ff_=() tp=() fp=() tl=() fl=()
    for ((r = 0; r < repeats; ++r)); do
        if ((r % 2 == 0)); then
            tf+=("$(timed tool_file)") ff_+=("$(timed ff_file)")
            tp+=("$(timed tool_pipe)") fp+=("$(timed ff_pipe)")
            if ((w == 1920)); then tl+=("$(timed tool_later)") fl+=("$(timed ff_later)"); fi
        else
            ff_+=("$(timed ff_file)") tf+=("$(timed tool_file)")
            fp+=("$(timed ff_pipe)") tp+=("$(timed tool_pipe)")
            if ((w == 1920)); then fl+=("$(timed ff_later)") tl+=("$(timed tool_later)"); fi
        fi
    done
    ratio "$size" file "${tf[@]}" -- "${ff_[@]}"
    ratio "$size" pipe "${tp[@]}" -- "${fp[@]}"
    if ((w == 1920)); then ratio "$size" later "${tl[@]}" -- "${fl[@]}"; fi
    rm -f tool-out.y4m ff-out.y4m
done
