#!/usr/bin/env bash
# melt with the MLT module against melt without it, on the same clip, in the same run:
#   mlt <size> <case> vs-melt <ratio>
# the time of melt with the link over the time of melt alone, medians of interleaved
# repeats, for a 1280x720 4:2:2 clip of 300 frames as Y4M and as H.264. The module copies
# a quarter of the picture with the Y mask on from a 30-frame source range (frames 100-129)
# onto frames 200-229, forwards, or reversed (source 129 down to 100). melt renders to
# packed 4:2:2 raw video into /dev/null, one thread (real_time=-1). After the ratios, the
# peak memory (resident) of melt with the module and without it, on the H.264 clip.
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

size=1280x720 w=1280 h=720 frames=300
cat > profile <<PROFILE
description=bench
frame_rate_num=25
frame_rate_den=1
width=$w
height=$h
progressive=1
sample_aspect_num=1
sample_aspect_den=1
display_aspect_num=16
display_aspect_den=9
colorspace=709
PROFILE
source=(-f lavfi -i "testsrc2=s=$size:r=25" -frames:v "$frames" -pix_fmt yuv422p)
[ -f clip.y4m ] || ffmpeg -v error -nostdin "${source[@]}" clip.y4m
[ -f clip.mp4 ] || ffmpeg -v error -nostdin "${source[@]}" -c:v libx264 -preset veryfast clip.mp4

# melt, run again when it stalls at its start (MLT 7.12's own race; see the script).
melt=$root/mlt/run-melt.sh
now() { date +%s.%N; }
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
area="area_left=$((w / 4)) area_top=$((h / 4)) area_right=$((3 * w / 4)) area_bottom=$((3 * h / 4))"
area="$area dst_left=0 dst_top=0 use_y=1 y_value=128 y_range=100"
# render CLIP [LINK_PROPERTIES...]: melt over the clip, with the link when properties are given.
render() {
    local clip=$1
    shift
    local link=()
    [ $# -gt 0 ] && link=(-link parvane "$@")
    "$melt" -silent -profile profile -chain "$clip" "${link[@]}" -consumer avformat:/dev/null \
        f=rawvideo vcodec=rawvideo pix_fmt=yuyv422 an=1 real_time=-1 2>/dev/null
}
timed() { local t0; t0=$(now); "$@"; echo "$(now) - $t0" | bc -l; }

for clip in clip.y4m clip.mp4; do
    for c in forward reversed; do
        if [ $c = forward ]; then range="src_start=100 src_end=129"; else range="src_start=129 src_end=100"; fi
        # shellcheck disable=SC2086
        props=($range dst_start=200 dst_end=229 $area)
        with=() without=()
        for _ in $(seq "$repeats"); do
            without+=("$(timed render "$clip")")
            with+=("$(timed render "$clip" "${props[@]}")")
        done
        a=$(median "${with[@]}") b=$(median "${without[@]}")
        printf 'mlt %s %s-%s vs-melt %.2f\n' "$size" "${clip#clip.}" "$c" "$(echo "$a / $b" | bc -l)"
        printf '  (melt with the module %.2f s, without %.2f s, %d frames)\n' "$a" "$b" "$frames" >&2
    done
done
peak() { /usr/bin/time -f %M "$@" 2>&1 >/dev/null | tail -1; }
props=(src_start=129 src_end=100 dst_start=200 dst_end=229)
printf '  (peak memory on clip.mp4, reversed: melt with the module %d MB, without %d MB)\n' \
    $(( $(peak "$melt" -silent -profile profile -chain clip.mp4 -link parvane "${props[@]}" $area \
          -consumer avformat:/dev/null f=rawvideo vcodec=rawvideo pix_fmt=yuyv422 an=1 real_time=-1) / 1024 )) \
    $(( $(peak "$melt" -silent -profile profile -chain clip.mp4 \
          -consumer avformat:/dev/null f=rawvideo vcodec=rawvideo pix_fmt=yuyv422 an=1 real_time=-1) / 1024 )) >&2
