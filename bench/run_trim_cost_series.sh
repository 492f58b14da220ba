#!/usr/bin/env bash
# What the memory trims cost, through bench/memory_benchmark.cpp on the private Xvfb (1920x1080)
# and PulseAudio of scripts/test-env.sh, the busy scene playing, every process pinned to CORES:
#  - the trim after each of RECORDINGS 1080p recordings of RECORD_SECONDS on each backend, and
#    after each of EXPORTS exports (H.264, HEVC) of a 3 s recording: its wall and CPU time, each
#    operation followed by ffmpeg doing the same job (memory_benchmark --paired), and at the end
#    per kind of operation the median (range) of the trims' CPU against ffmpeg's;
#  - PAIRS pairs of a compositing (HEVC) recording of BESIDE_SECONDS with an HEVC export (of a 1 s
#    recording) ending beside it: the trims as the program runs them (waiting for the recording)
#    and, alternating, a trim on the main thread at the export's end as before: the frames each
#    recording lost. PARTS="trims beside" runs both parts, either alone.
# Usage: bench/run_trim_cost_series.sh [build dir]
#   env: RECORDINGS=3, RECORD_SECONDS=5, EXPORTS=3, PAIRS=3, BESIDE_SECONDS=30, CORES=4-7,
#        PARTS="trims beside"
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${PELORIN_BUILD_DIR:-$root/build}}
cores=${CORES:-4-7}
pairs=${PAIRS:-3}

cmake --build "$build" --target memory_benchmark -j3 >/dev/null || exit 1
source "$root/scripts/test-env.sh" || exit 1
trap pelorin_env_stop EXIT
bench="taskset -c $cores $build/bin/memory_benchmark"
echo "nproc --all: $(nproc --all); measured on cores $cores; uptime before: $(uptime)"
parts=${PARTS:-trims beside}
if [[ " $parts " == *" trims "* ]]; then
    log=$(mktemp)
    for k in pipeline compositing; do
        $bench record $k "${RECORDINGS:-3}" --stop-after-ms $((${RECORD_SECONDS:-5} * 1000)) --paired | tee -a "$log" || exit 1
    done
    for c in h264 hevc; do $bench export $c "${EXPORTS:-3}" --paired | tee -a "$log" || exit 1; done
    echo
    echo "| after | pairs | trims' CPU ms | ffmpeg's CPU ms, same job | trims / ffmpeg, % | ours / ffmpeg, the operation |"
    echo "|---|---|---|---|---|---|"
    # "paired: <what> <n>: ours A ms CPU, its trims T, C ms CPU (W ms wall); ffmpeg F ms CPU; trims / ffmpeg R, ours / ffmpeg O"
    sed -nE 's/^paired: (.+) [0-9]+: ours ([0-9.]+) ms CPU, its trims [0-9]+, ([0-9.]+) ms CPU .*ffmpeg ([-0-9.]+) ms CPU; trims \/ ffmpeg ([-0-9.]+), ours \/ ffmpeg ([-0-9.]+)$/\1|\3|\4|\5|\6/p' "$log" |
        awk -F'|' '
            function stat(list, f,   n, a, i, j, t) {
                n = split(list, a, " ")
                for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (a[j] + 0 < a[i] + 0) { t = a[i]; a[i] = a[j]; a[j] = t }
                return sprintf(f " (" f "-" f ")", a[int((n + 1) / 2)], a[1], a[n])
            }
            { if (!($1 in pairs)) order[++kinds] = $1; pairs[$1]++; trim[$1] = trim[$1] " " $2; ff[$1] = ff[$1] " " $3; r[$1] = r[$1] " " 100 * $4; o[$1] = o[$1] " " $5 }
            END { for (k = 1; k <= kinds; k++) { w = order[k]; printf "| %s | %d | %s | %s | %s | %s |\n", w, pairs[w], stat(trim[w], "%.2f"), stat(ff[w], "%.0f"), stat(r[w], "%.4f"), stat(o[w], "%.2f") } }'
    rm -f "$log"
fi
[[ " $parts " == *" beside "* ]] || pairs=0
for ((i = 1; i <= pairs; i++)); do
    for how in held at-export-end; do
        echo "== pair $i, trims $how"
        flag=()
        [ $how = at-export-end ] && flag=(--trim-at-export-end)
        $bench beside compositing "${BESIDE_SECONDS:-30}" "${flag[@]}" || exit 1
    done
done
echo "uptime after: $(uptime)"
