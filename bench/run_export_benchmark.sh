#!/usr/bin/env bash
# Export benchmark: a 1920x1080 60 fps recording (ffmpeg's testsrc2 pattern, a tone, and a cursor
# sidecar that circles the pointer and switches its image for 2 s of every 6 s, so automatic
# zoom runs) is exported to 1080p with padding, rounded corners, a background colour and the
# cursor, as H.264 and as HEVC. In the same run, for comparison:
#   - a plain ffmpeg transcode of the same input with the same encoder settings,
#   - an ffmpeg filter graph that draws the equivalent look (scale, pad on a colour, cursor image
#     overlay, zoompan zoom) with the H.264 settings,
#   - our pipeline with encoding switched off (decode and compose only),
#   - our H.264 export of a 3840x2160 source to 1080p (peak memory).
# Every measurement runs RUNS times (default 3); the table gives median and range.
# Usage: bench/run_export_benchmark.sh [build dir]   (env: SECONDS_LONG=60 RUNS=3 WORK=/tmp/...)
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-${PELORIN_BUILD_DIR:-$root/build}}" && pwd)
seconds=${SECONDS_LONG:-60}
runs=${RUNS:-3}
work=${WORK:-$(mktemp -d /tmp/pelorin-export-bench.XXXXXX)}
cmake -S "$root" -B "$build" -G Ninja >/dev/null || exit 1
cmake --build "$build" --target export_benchmark >/dev/null || exit 1
bench="$build/bin/export_benchmark"
mkdir -p "$work" && cd "$work" || exit 1
echo "work folder: $work"
echo "nproc: $(nproc)"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"

make_input() {  # name width height
    [ -f "$1" ] || ffmpeg -v error -y -f lavfi -i "testsrc2=size=$2x$3:rate=60" -f lavfi -i "sine=f=440:sample_rate=48000" \
        -t "$seconds" -c:v libx264 -preset ultrafast -crf 18 -pix_fmt yuv420p -c:a aac -b:a 128k -shortest "$1" || return 1
    "$bench" sidecar "$1" "$seconds"
}
make_input in1080.mov 1920 1080 || exit 1
make_input in2160.mov 3840 2160 || exit 1
ffmpeg -v error -y -f lavfi -i "color=c=black@1.0:s=32x32,format=rgba" -frames:v 1 cursor.png || exit 1

frames=$((seconds * 60))
x264="-c:v libx264 -preset veryfast -crf 20 -g 120 -pix_fmt yuv420p"
x265="-c:v libx265 -preset veryfast -crf 23 -g 120 -pix_fmt yuv420p -tag:v hvc1 -x265-params log-level=error"
audio="-c:a aac -b:a 160k"
graph="[0:v]scale=1800:1012,pad=1920:1080:60:34:color=0x204060[c];\
[c][1:v]overlay=x='60+1800*(0.5+0.3*sin(t*0.7))':y='34+1012*(0.5+0.3*cos(t*0.9))':shortest=1[o];\
[o]zoompan=z='if(between(mod(in_time,6),3,5),1.8,1)':x='iw/2-(iw/zoom/2)':y='ih/2-(ih/zoom/2)':d=1:s=1920x1080:fps=60[v]"

# Each measurement prints "fps maxrss_mib".
ours() { rm -f out-*.mp4; "$bench" export in1080.mov "out-$1.mp4" "$1" 1920 1080 | sed -E 's/.*fps=([0-9.]+) maxrss_mib=([0-9.]+)/\1 \2/'; }
compose() { "$bench" compose in1080.mov 1920 1080 | sed -E 's/.*fps=([0-9.]+) maxrss_mib=([0-9.]+)/\1 \2/'; }
ours4k() { rm -f out-*.mp4; "$bench" export in2160.mov out-4k.mp4 h264 1920 1080 | sed -E 's/.*fps=([0-9.]+) maxrss_mib=([0-9.]+)/\1 \2/'; }
ff() {  # output, then ffmpeg arguments
    local out=$1; shift
    /usr/bin/time -f "%e %M" -o time.txt ffmpeg -v error -y "$@" "$out" || return 1
    awk -v f="$frames" '{printf "%.2f %.1f\n", f / $1, $2 / 1024}' time.txt
}
plain264() { ff plain264.mp4 -i in1080.mov -map 0:v -map 0:a $x264 $audio -movflags +faststart; }
plain265() { ff plain265.mp4 -i in1080.mov -map 0:v -map 0:a $x265 $audio -movflags +faststart; }
filters() { ff graph.mp4 -i in1080.mov -loop 1 -i cursor.png -filter_complex "$graph" -map "[v]" -map 0:a $x264 $audio -movflags +faststart; }

declare -A fps rss
for name in ours_h264 plain264 filters ours_hevc plain265 compose ours4k; do
    for ((i = 1; i <= runs; i++)); do
        case $name in
            ours_h264) r=$(ours h264) ;; ours_hevc) r=$(ours hevc) ;; *) r=$($name) ;;
        esac
        echo "$name run $i: $r"
        fps[$name]+="${r%% *} "
        rss[$name]+="${r##* } "
    done
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

stats() { echo "$1" | tr ' ' '\n' | grep -v '^$' | sort -g | awk '{a[NR]=$1} END {printf "%.2f (%.2f-%.2f)", a[int((NR+1)/2)], a[1], a[NR]}'; }
median() { echo "$1" | tr ' ' '\n' | grep -v '^$' | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
echo
echo "| run | fps median (range) | peak RSS MiB median |"
echo "|---|---|---|"
for name in ours_h264 plain264 filters ours_hevc plain265 compose ours4k; do
    echo "| $name | $(stats "${fps[$name]}") | $(median "${rss[$name]}") |"
done
m() { median "${fps[$1]}"; }
echo
echo "ratios (medians): ours/plain H.264 $(echo "$(m ours_h264) / $(m plain264)" | bc -l | cut -c1-5)," \
    "ours/plain HEVC $(echo "$(m ours_hevc) / $(m plain265)" | bc -l | cut -c1-5)," \
    "ours/filter graph $(echo "$(m ours_h264) / $(m filters)" | bc -l | cut -c1-5)," \
    "compose-only x real time $(echo "$(m compose) / 60" | bc -l | cut -c1-5)"
