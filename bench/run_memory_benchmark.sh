#!/usr/bin/env bash
# Builds and runs bench/memory_benchmark.cpp under the private Xvfb (1920x1080) and PulseAudio of
# scripts/test-env.sh: RECORDINGS recordings on each backend (stopped 50 ms after their start),
# EXPORTS exports of one recording (H.264 and HEVC), PREVIEWS preview opens and closes, and the
# peak resident set during one PEAK_SECONDS recording on each backend, each in a fresh process,
# with the allocator as the program sets it at start and (ALLOCATORS="set default") as glibc
# leaves it, the two alternating, RUNS times. Every measured process is pinned to CORES.
# Usage: bench/run_memory_benchmark.sh [build dir]
#   env: RUNS=1, RECORDINGS=60, EXPORTS=10, PREVIEWS=10, PEAK_SECONDS=10, CORES=4-7,
#        ALLOCATORS="set default", MODES="record export preview peak"
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${PELORIN_BUILD_DIR:-$root/build}}
runs=${RUNS:-1}
recordings=${RECORDINGS:-60}
exports=${EXPORTS:-10}
previews=${PREVIEWS:-10}
peak=${PEAK_SECONDS:-10}
cores=${CORES:-4-7}
allocators=${ALLOCATORS:-set default}
modes=${MODES:-record export preview peak}

cmake --build "$build" --target memory_benchmark -j3 >/dev/null || exit 1
source "$root/scripts/test-env.sh" || exit 1
trap pelorin_env_stop EXIT
bench="taskset -c $cores $build/bin/memory_benchmark"
echo "nproc --all: $(nproc --all); measured on cores $cores; uptime before: $(uptime)"

flag() { [ "$1" = default ] && echo --default-allocator; }
for ((i = 1; i <= runs; i++)); do
    for mode in $modes; do
        for a in $allocators; do
            echo "== run $i, $mode, allocator $a"
            case $mode in
                record) for k in pipeline compositing; do $bench record $k "$recordings" $(flag $a) || exit 1; done ;;
                export) for c in h264 hevc; do $bench export $c "$exports" $(flag $a) || exit 1; done ;;
                preview) $bench preview "$previews" $(flag $a) || exit 1 ;;
                peak) for k in pipeline compositing; do $bench peak $k "$peak" $(flag $a) || exit 1; done ;;
            esac
        done
    done
done
echo "uptime after: $(uptime)"
