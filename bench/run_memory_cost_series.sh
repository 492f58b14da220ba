#!/usr/bin/env bash
# What the allocator setting costs a recording: one backend against ffmpeg x11grab with its
# encoder's settings (busy 1080p60 scene), run PAIRS times with each allocator of ALLOCATORS in
# turn, each run with ffmpeg beside it: "set" as the program sets it (one arena), "default"
# glibc's, "arenasN" at most N arenas, trimmed like the one.
#   BACKEND=pipeline: bench/record_benchmark.cpp, the grab pipeline backend (libx264);
#   BACKEND=compositing: bench/capture_backends_benchmark.cpp, the compositing backend (libx265).
# Usage: bench/run_memory_cost_series.sh [build dir]
#   env: PAIRS=3, SECONDS_EACH=30, BACKEND=pipeline, ALLOCATORS="set default"
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
pairs=${PAIRS:-3}
case ${BACKEND:-pipeline} in
    pipeline) target=record_benchmark cases=pipeline,ffmpeg264 ;;
    compositing) target=capture_backends_benchmark cases=compositing,ffmpeg265 ;;
    *) echo "BACKEND is pipeline or compositing" >&2; exit 2 ;;
esac
for ((i = 1; i <= pairs; i++)); do
    for a in ${ALLOCATORS:-set default}; do
        echo "== pair $i, allocator $a"
        case $a in
            set) flag=() ;;
            default) flag=(--default-allocator) ;;
            arenas*) flag=(--arenas "${a#arenas}") ;;
            *) echo "allocators are set, default or arenasN" >&2; exit 2 ;;
        esac
        "$here/run_capture_series.sh" $target "$@" --runs 1 --seconds "${SECONDS_EACH:-30}" --only $cases "${flag[@]}" || exit 1
    done
done
