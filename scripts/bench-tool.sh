#!/usr/bin/env bash
# parvane-host apply and parvane-cli apply against ffmpeg and against cat of the same clip,
# in the same run:
#   tool <size> <case> vs-ffmpeg <ratio>      parvane-host apply (the DLL under Wine)
#   native <size> <case> vs-ffmpeg <ratio>    parvane-cli apply (the core, natively)
#   native <size> <case> vs-cat <ratio>       the same over cat of the clip into a file
#   native <size> <case> vs-before <ratio>    over another parvane-cli (--before), the same
#                                             way; and before <size> <case> vs-ffmpeg
# each a program's time over the other's, medians of interleaved repeats, for 1920x1080 and
# 3840x2160 4:2:0 clips read from a file and from a pipe. The tool copies a quarter of the
# picture with the Y mask on, every frame from itself; ffmpeg runs the graph
#   [0:v]split[cur][src]; [src]crop=W/2:H/2:W/4:H/4[patch]; [cur][patch]overlay=0:0
# One more case at 1920x1080, `later`, from a file: the second half of the clip gets the
# first half's frames, so that every source frame has left the tool's cache when it is
# asked for; ffmpeg shifts the first half's crops in time and lays them over the second's:
#   [0:v]split[cur][src]; [src]trim=end_frame=N/2,setpts=PTS+N/2/(FRAME_RATE*TB),
#     crop=W/2:H/2:W/4:H/4[patch]; [cur][patch]overlay=0:0:eof_action=pass
# cat copies the clip into a file (`cat clip > out`, from a pipe `cat clip | cat > out`): the
# floor of a program that reads and writes every byte. All write a Y4M file. Each time is the
# whole command, Wine's start of the program included; Wine's server is kept running through
# the run (wineserver -p), as a system's services are, rather than started afresh for each
# program.
#   scripts/bench-tool.sh [--cpus N] [--native PARVANE_CLI] [--before PARVANE_CLI]
#                         WIN32_BUILD_DIR|none [WORK_DIR]
# --cpus N holds every program of the run to the processors 0..N-1 (taskset): the tools,
# ffmpeg, cat and Wine's server alike. --native names parvane-cli (by default the native
# build's, when it is there); --before names a second one (an older build, say) that takes
# its turns among the others; none as the build leaves parvane-host out.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cpus="" native="" before=""
[ -x "$root/build/native/parvane-cli" ] && native="$root/build/native/parvane-cli"
while [ $# -gt 0 ]; do
    case $1 in
    --cpus) cpus=$2; shift 2 ;;
    --native) native=$(cd "$(dirname "$2")" && pwd)/$(basename "$2"); shift 2 ;;
    --before) before=$(cd "$(dirname "$2")" && pwd)/$(basename "$2"); shift 2 ;;
    *) break ;;
    esac
done
build="" host=""
if [ "$1" != none ]; then
    build=$(cd "$1" && pwd)
    [ -f "$build/parvane-host.exe" ] && host=1
fi
work=${2:-${build:-$root/build/native}/bench-tool}
repeats=${BENCH_REPEATS:-5}
pin=()
if [ -n "$cpus" ]; then
    pin=(taskset -c "0-$((cpus - 1))")
    echo "held to processors 0-$((cpus - 1))" >&2
fi
mkdir -p "$work"
cd "$work"
if [ -n "$host" ]; then
    sh "$root/cmake/wine-prefix-setup.sh" "$build/wine-run" "$build/wine-prefix"
    # A server already running keeps the processors it was started with: start it afresh.
    WINEPREFIX="$build/wine-prefix" wineserver -k 2>/dev/null || true
    WINEPREFIX="$build/wine-prefix" wineserver -w 2>/dev/null || true
    WINEPREFIX="$build/wine-prefix" "${pin[@]}" wineserver -p
    trap 'WINEPREFIX="$build/wine-prefix" wineserver -k 2>/dev/null || true' EXIT
fi

now() { date +%s.%N; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# The fastest and slowest of the repeats: a wide spread of ffmpeg's own times says that the
# machine, not the programs, set the pace in this run.
spread() { printf '%s\n' "$@" | sort -g | awk 'NR == 1 { lo = $1 } { hi = $1 } END { printf "%.2f-%.2f", lo, hi }'; }
# ratio NAME SIZE CASE OTHER TIMES... -- OTHER_TIMES...
ratio() {
    local name=$1 size=$2 c=$3 other=$4 t=() f=()
    shift 4
    while [ "$1" != -- ]; do t+=("$1"); shift; done
    shift
    f=("$@")
    local a b
    a=$(median "${t[@]}") b=$(median "${f[@]}")
    printf '%s %s %s vs-%s %.2f\n' "$name" "$size" "$c" "$other" "$(echo "$a / $b" | bc -l)"
    printf '  (%s %s: %s %.2f s [%s], %s %.2f s [%s], %d frames)\n' "$name" "$c" "$name" "$a" \
        "$(spread "${t[@]}")" "$other" "$b" "$(spread "${f[@]}")" "$frames" >&2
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
    # tool SETTINGS ARGS...; cli SETTINGS ARGS...; ff GRAPH ARGS...
    tool() { "${pin[@]}" "$build/wine-run" "$build/parvane-host.exe" apply --quiet --settings "$@"; }
    cli() { "${pin[@]}" "$native" apply --quiet --settings "$@"; }
    old() { "${pin[@]}" "$before" apply --quiet --settings "$@"; }
    ff() {
        local g=$1
        shift
        "${pin[@]}" ffmpeg -v error -nostdin -y "$@" -filter_complex "$g" -f yuv4mpegpipe out.y4m
    }
    # Each run writes a new output, as a user's run does: the output of the run before is
    # removed and the disk's writing of it finished (sync) before the clock starts, for every
    # program alike. Each run reads its clip from the file cache: a machine that pages cold
    # files out between runs (this one does) would otherwise make the first reader of a
    # repeat pay for the disk, so the clip is read through once before the clock starts.
    # Which program goes first, and which goes before which, turns from repeat to repeat.
    timed() {
        rm -f out.y4m
        sync
        cat "$clip" > /dev/null
        local t0
        t0=$(now)
        "$@"
        echo "$(now) - $t0" | bc
    }
    # The programs of each case: P_CASE runs program P.
    host_file() { tool bench.txt "$clip" out.y4m; }
    native_file() { cli bench.txt "$clip" out.y4m; }
    before_file() { old bench.txt "$clip" out.y4m; }
    ffmpeg_file() { ff "$graph" -i "$clip"; }
    cat_file() { "${pin[@]}" cat "$clip" > out.y4m; }
    host_pipe() { "${pin[@]}" cat "$clip" | tool bench.txt - out.y4m; }
    native_pipe() { "${pin[@]}" cat "$clip" | cli bench.txt - out.y4m; }
    before_pipe() { "${pin[@]}" cat "$clip" | old bench.txt - out.y4m; }
    ffmpeg_pipe() { "${pin[@]}" cat "$clip" | ff "$graph" -f yuv4mpegpipe -i -; }
    cat_pipe() { "${pin[@]}" cat "$clip" | "${pin[@]}" cat > out.y4m; }
    host_later() { tool later.txt "$clip" out.y4m; }
    native_later() { cli later.txt "$clip" out.y4m; }
    before_later() { old later.txt "$clip" out.y4m; }
    ffmpeg_later() { ff "$later" -i "$clip"; }
    cat_later() { cat_file; }
    programs=(ffmpeg cat)
    [ -n "$host" ] && programs+=(host)
    [ -n "$native" ] && programs+=(native)
    [ -n "$before" ] && programs+=(before)
    cases=(file pipe)
    ((w == 1920)) && cases+=(later)
    declare -A times=()
    for ((r = 0; r < repeats; ++r)); do
        for c in "${cases[@]}"; do
            # Every repeat in another order of the programs, shuffled (the same orders in
            # every run), so that no program always has the same one running just before it.
            order=("${programs[@]}")
            RANDOM=$((r * 7 + $(printf %d "'$c")))
            for ((i = ${#order[@]} - 1; i > 0; --i)); do
                j=$((RANDOM % (i + 1)))
                p=${order[i]} order[i]=${order[j]} order[j]=$p
            done
            for p in "${order[@]}"; do
                times[$p-$c]+=" $(timed "${p}_$c")"
            done
        done
    done
    for c in "${cases[@]}"; do
        # shellcheck disable=SC2086  # the lists of times split on spaces
        [ -n "$host" ] && ratio tool "$size" "$c" ffmpeg ${times[host-$c]} -- ${times[ffmpeg-$c]}
        if [ -n "$native" ]; then
            ratio native "$size" "$c" ffmpeg ${times[native-$c]} -- ${times[ffmpeg-$c]}
            ratio native "$size" "$c" cat ${times[native-$c]} -- ${times[cat-$c]}
        fi
        if [ -n "$before" ]; then
            ratio before "$size" "$c" ffmpeg ${times[before-$c]} -- ${times[ffmpeg-$c]}
            [ -n "$native" ] && ratio native "$size" "$c" before ${times[native-$c]} -- ${times[before-$c]}
        fi
    done
    rm -f out.y4m
done
