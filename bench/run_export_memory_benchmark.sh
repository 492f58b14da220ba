#!/usr/bin/env bash
# Export memory benchmark: peak RSS of our export of a 1920x1080, a 3840x2160 and an 8192x8192
# source (ffmpeg's testsrc2 pattern at 30 fps with a tone, and a cursor sidecar) onto a canvas
# of the source's own size (the "auto" resolution), HEVC and H.264, with padding, rounded
# corners, a background colour and the cursor. Compared, in the same run: ffmpeg transcoding
# the same input with the same encoder settings. Each run measures every row in turn (ours,
# then ffmpeg's), RUNS times (default 3); every measured command is pinned to CORES (default
# 6,7). Memory is the peak resident set (getrusage for ours, GNU time for ffmpeg).
# Usage: bench/run_export_memory_benchmark.sh [build dir]
#   env: RUNS=3, CORES=6,7, CODECS="hevc h264", SIZES="1920x1080 3840x2160 8192x8192",
#        SECONDS_8K=1.5 (length of the 8192x8192 source), WORK=/tmp/...
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-${PELORIN_BUILD_DIR:-$root/build}}" && pwd)
runs=${RUNS:-3}
cores=${CORES:-6,7}
codecs=${CODECS:-hevc h264}
sizes=${SIZES:-1920x1080 3840x2160 8192x8192}
work=${WORK:-$(mktemp -d /tmp/pelorin-export-memory.XXXXXX)}
cmake --build "$build" --target export_benchmark -j3 >/dev/null || exit 1
bench="$build/bin/export_benchmark"
mkdir -p "$work" && cd "$work" || exit 1
echo "work folder: $work"

seconds_for() { case $1 in 8192x8192) echo "${SECONDS_8K:-1.5}" ;; *) echo 2 ;; esac; }
for size in $sizes; do
    s=$(seconds_for "$size")
    [ -f "in$size.mov" ] || ffmpeg -v error -y -f lavfi -i "testsrc2=size=$size:rate=30" -f lavfi \
        -i "sine=f=440:sample_rate=48000" -t "$s" -c:v libx264 -preset ultrafast -crf 18 -pix_fmt yuv420p \
        -c:a aac -shortest "in$size.mov" || exit 1
    "$bench" sidecar "in$size.mov" "$s" || exit 1
done
echo "nproc --all: $(nproc --all); measured on cores $cores"
echo "uptime before: $(uptime)"
pin="taskset -c $cores"

ours() {  # size codec -> peak MiB
    rm -f out.mp4
    $pin "$bench" export "in$1.mov" out.mp4 "$2" "${1%x*}" "${1#*x}" | sed -E 's/.*maxrss_mib=([0-9.]+).*/\1/'
}
ffmpeg_peak() {  # size codec -> peak MiB
    local enc
    # At 8192x8192 the presets' lookahead would take most of the machine's memory: ffmpeg gets
    # the encoder settings ours use there (one frame at a time, lookahead 1, no B-frames).
    local held=""
    [ "$1" = 8192x8192 ] && held=1
    if [ "$2" = hevc ]; then
        enc="-c:v libx265 -preset veryfast -crf 23 -g 60 -tag:v hvc1 -x265-params log-level=error${held:+:frame-threads=1:rc-lookahead=1:bframes=0}"
    else
        enc="-c:v libx264 -preset veryfast -crf 20 -g 60${held:+ -bf 0 -rc-lookahead 1 -x264-params sliced-threads=1}"
    fi
    /usr/bin/time -f "%M" -o time.txt $pin ffmpeg -v error -y -i "in$1.mov" $enc -pix_fmt yuv420p -c:a aac -b:a 160k \
        -movflags +faststart ff.mp4 || return 1
    awk '{printf "%.1f\n", $1 / 1024}' time.txt
}

declare -A peak
rows=()
for ((i = 1; i <= runs; i++)); do
    for size in $sizes; do
        for codec in $codecs; do
            for who in ours ffmpeg; do
                key="$who $size $codec"
                [ $i = 1 ] && rows+=("$key")
                if [ $who = ours ]; then r=$(ours "$size" "$codec"); else r=$(ffmpeg_peak "$size" "$codec"); fi
                echo "$key run $i: $r MiB"
                peak[$key]+="$r "
            done
        done
    done
done
echo "uptime after: $(uptime)"

stats() { echo "$1" | tr ' ' '\n' | grep -v '^$' | sort -g | awk '{a[NR]=$1} END {printf "%.0f (%.0f-%.0f)", a[int((NR+1)/2)], a[1], a[NR]}'; }
echo
echo "| row | peak RSS MiB median (range) | ours / ffmpeg median (range) |"
echo "|---|---|---|"
for key in "${rows[@]}"; do
    set -- $key
    ratio=""
    if [ "$1" = ours ]; then
        o=(${peak[$key]}) f=(${peak["ffmpeg $2 $3"]}) out=""
        for ((j = 0; j < ${#o[@]}; j++)); do out+="$(echo "${o[$j]} / ${f[$j]}" | bc -l) "; done
        ratio=$(echo "$out" | tr ' ' '\n' | grep -v '^$' | sort -g | awk '{a[NR]=$1} END {printf "%.2f (%.2f-%.2f)", a[int((NR+1)/2)], a[1], a[NR]}')
    fi
    echo "| $key | $(stats "${peak[$key]}") | $ratio |"
done
