#!/usr/bin/env bash
# melt with the MLT module against melt without it, on the same clip, in the same run:
#   mlt <size> <case> vs-melt <ratio>      goal: forward <= 1.3, reversed <= 2.0
#   mlt <size> <case> rt-4-vs-rt-1 <ratio> goal: <= 1.0 (parallel no slower than one thread;
#                                          melt alone's own line beside it, see parallel())
# each the time of melt with the link over the time of melt alone (or of real_time=-4 over
# real_time=-1, both with the link), medians of interleaved repeats; the line below each on
# standard error gives the times and the smallest and largest ratio of single repeats. melt
# renders to packed 4:2:2 raw video into /dev/null, one thread (real_time=-1) unless the line
# says otherwise.
#   - 1280x720 4:2:2, 300 frames, as Y4M and as H.264: a quarter of the picture copied with
#     the Y mask on from a 30-frame source range (frames 100-129) onto frames 200-229,
#     forwards, or reversed (source 129 down to 100);
#   - 1920x1080 H.264 of x264's long GOP (one key frame in 250), 300 frames, every frame
#     changed: all-forward (each frame from itself, the area moved), all-lag10 (each frame
#     from the frame 10 before it), all-reversed (frame 0 shows 299 ... 299 shows 0); and
#     all-lag10 at real_time=-4 against real_time=-1.
# After the ratios, the peak memory (resident) of melt over three 1920x1080 H.264 clips one
# after the other, each with the link (the reversed 30-frame case) and without it:
#   mlt 1920x1080 three-clips peak-vs-melt <ratio>   goal: <= 1.3
#   scripts/bench-mlt.sh [MODULE.so [WORK_DIR]]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
module=$(realpath -m "${1:-$root/build/native/mlt/libmltparvane.so}")
work=$(realpath -m "${2:-$root/build/native/bench-mlt}")
repeats=${BENCH_REPEATS:-5}
mkdir -p "$work"
cd "$work"
export MLT_REPOSITORY
MLT_REPOSITORY=$("$root/mlt/module-folder.sh" "$module" "$work/modules" | sed -n 's/^MLT_REPOSITORY=//p')

frames=300
# profile W H: a profile of that size at 25 frames a second, square pixels.
profile() {
    cat > "profile-$1x$2" <<PROFILE
description=bench
frame_rate_num=25
frame_rate_den=1
width=$1
height=$2
progressive=1
sample_aspect_num=1
sample_aspect_den=1
display_aspect_num=16
display_aspect_den=9
colorspace=709
PROFILE
}
profile 1280 720
profile 1920 1080
source() { echo -f lavfi -i "testsrc2=s=$1:r=25" -frames:v "$frames" -pix_fmt yuv422p; }
# shellcheck disable=SC2046
[ -f clip.y4m ] || ffmpeg -v error -nostdin $(source 1280x720) clip.y4m
# shellcheck disable=SC2046
[ -f clip.mp4 ] || ffmpeg -v error -nostdin $(source 1280x720) -c:v libx264 -preset veryfast clip.mp4
# shellcheck disable=SC2046
[ -f big.mp4 ] || ffmpeg -v error -nostdin $(source 1920x1080) -c:v libx264 -preset veryfast big.mp4
for c in big2.mp4 big3.mp4; do [ -f $c ] || cp big.mp4 $c; done

# melt, run again when it stalls at its start (MLT 7.12's own race; see the script).
melt=$root/mlt/run-melt.sh
now() { date +%s.%N; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
# render SIZE REAL_TIME CLIP [LINK_PROPERTIES...]: melt over the clip, with the link when
# properties are given.
render() {
    local size=$1 real_time=$2 clip=$3
    shift 3
    local link=()
    [ $# -gt 0 ] && link=(-link parvane "$@")
    "$melt" -silent -profile "profile-$size" -chain "$clip" "${link[@]}" -consumer avformat:/dev/null \
        f=rawvideo vcodec=rawvideo pix_fmt=yuyv422 an=1 "real_time=$real_time" 2>/dev/null
}
timed() { local t0; t0=$(now); "$@"; echo "$(now) - $t0" | bc -l; }
# spread A... -- B...: the smallest and largest ratio A[i] / B[i] of the repeats (each pair
# measured side by side), as "lo-hi".
spread() {
    local a=() b=() seen=0 v
    for v in "$@"; do
        if [ "$v" = -- ]; then seen=1; elif [ $seen = 0 ]; then a+=("$v"); else b+=("$v"); fi
    done
    for i in "${!a[@]}"; do echo "${a[$i]} / ${b[$i]}" | bc -l; done | sort -g \
        | awk 'NR == 1 { lo = $1 } { hi = $1 } END { printf "%.2f-%.2f", lo, hi }'
}
# line SIZE CASE CLIP PROPERTIES...: with the link against melt alone.
line() {
    local size=$1 name=$2 clip=$3
    shift 3
    local with=() without=() a b
    for _ in $(seq "$repeats"); do
        without+=("$(timed render "$size" -1 "$clip")")
        with+=("$(timed render "$size" -1 "$clip" "$@")")
    done
    a=$(median "${with[@]}") b=$(median "${without[@]}")
    printf 'mlt %s %s vs-melt %.2f\n' "$size" "$name" "$(echo "$a / $b" | bc -l)"
    printf '  (melt with the module %.2f s, without %.2f s, %d frames; repeats %s)\n' "$a" "$b" \
        "$frames" "$(spread "${with[@]}" -- "${without[@]}")" >&2
}
# parallel SIZE CASE CLIP PROPERTIES...: with the link, real_time=-4 against -1; then melt
# alone the same way, and the link at real_time=-4 against melt alone at real_time=-4. melt
# alone slows down at real_time=-4 on long-GOP H.264 (its threads ask the clip's decoder for
# frames out of order, and a decoder that seeks back decodes from a key frame): the goal is
# the module's own share, that it adds no slowdown of its own.
parallel() {
    local size=$1 name=$2 clip=$3
    shift 3
    local four=() one=() alone_four=() alone_one=() a b c d
    for _ in $(seq "$repeats"); do
        one+=("$(timed render "$size" -1 "$clip" "$@")")
        four+=("$(timed render "$size" -4 "$clip" "$@")")
        alone_one+=("$(timed render "$size" -1 "$clip")")
        alone_four+=("$(timed render "$size" -4 "$clip")")
    done
    a=$(median "${four[@]}") b=$(median "${one[@]}") c=$(median "${alone_four[@]}") d=$(median "${alone_one[@]}")
    printf 'mlt %s %s rt-4-vs-rt-1 %.2f\n' "$size" "$name" "$(echo "$a / $b" | bc -l)"
    printf 'mlt %s %s-alone rt-4-vs-rt-1 %.2f\n' "$size" "${name%%-*}" "$(echo "$c / $d" | bc -l)"
    printf 'mlt %s %s-rt-4 vs-melt-rt-4 %.2f\n' "$size" "$name" "$(echo "$a / $c" | bc -l)"
    printf '  (with the link: real_time=-4 %.2f s, -1 %.2f s; melt alone: -4 %.2f s, -1 %.2f s; %d frames;\n' \
        "$a" "$b" "$c" "$d" "$frames" >&2
    printf '   repeats: rt-4-vs-rt-1 %s, alone %s, rt-4 vs-melt-rt-4 %s)\n' \
        "$(spread "${four[@]}" -- "${one[@]}")" "$(spread "${alone_four[@]}" -- "${alone_one[@]}")" \
        "$(spread "${four[@]}" -- "${alone_four[@]}")" >&2
}

w=1280 h=720
quarter="area_left=$((w / 4)) area_top=$((h / 4)) area_right=$((3 * w / 4)) area_bottom=$((3 * h / 4))"
mask="dst_left=0 dst_top=0 use_y=1 y_value=128 y_range=100"
for clip in clip.y4m clip.mp4; do
    # shellcheck disable=SC2086
    line 1280x720 "${clip#clip.}-forward" $clip src_start=100 src_end=129 dst_start=200 dst_end=229 $quarter $mask
    # shellcheck disable=SC2086
    line 1280x720 "${clip#clip.}-reversed" $clip src_start=129 src_end=100 dst_start=200 dst_end=229 $quarter $mask
done

w=1920 h=1080
quarter="area_left=$((w / 4)) area_top=$((h / 4)) area_right=$((3 * w / 4)) area_bottom=$((3 * h / 4))"
all="dst_start=0 dst_end=$((frames - 1)) $quarter $mask"
# shellcheck disable=SC2086
line 1920x1080 h264-all-forward big.mp4 src_start=0 src_end=$((frames - 1)) $all
# shellcheck disable=SC2086
line 1920x1080 h264-all-lag10 big.mp4 src_start=-10 src_end=$((frames - 11)) $all
# shellcheck disable=SC2086
line 1920x1080 h264-all-reversed big.mp4 src_start=$((frames - 1)) src_end=0 $all
# shellcheck disable=SC2086
parallel 1920x1080 h264-all-lag10 big.mp4 src_start=-10 src_end=$((frames - 11)) $all

peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }
# shellcheck disable=SC2206
props=(-link parvane src_start=129 src_end=100 dst_start=200 dst_end=229 $quarter $mask)
# three [LINK...]: the peak memory (kB) of melt over the three clips, each with the link given.
three() {
    peak "$melt" -silent -profile profile-1920x1080 -chain big.mp4 "$@" -chain big2.mp4 "$@" \
        -chain big3.mp4 "$@" -consumer avformat:/dev/null f=rawvideo vcodec=rawvideo \
        pix_fmt=yuyv422 an=1 real_time=-1
}
with=$(three "${props[@]}") without=$(three)
printf 'mlt 1920x1080 three-clips peak-vs-melt %.2f\n' "$(echo "$with / $without" | bc -l)"
printf '  (peak memory over three clips: melt with the module %d MB, without %d MB)\n' \
    $((with / 1024)) $((without / 1024)) >&2
