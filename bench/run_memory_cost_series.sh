#!/usr/bin/env bash
# What the allocator setting costs a recording: one backend against ffmpeg x11grab with its
# encoder's settings (busy 1080p60 scene), run PAIRS times with the allocator as the program sets
# it and with glibc's default, alternating, each run with ffmpeg beside it.
#   BACKEND=pipeline: bench/record_benchmark.cpp, the grab pipeline backend (libx264);
#   BACKEND=compositing: bench/capture_backends_benchmark.cpp, the compositing backend (libx265).
# Usage: bench/run_memory_cost_series.sh [build dir]   env: PAIRS=3, SECONDS_EACH=30, BACKEND=pipeline
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
pairs=${PAIRS:-3}
case ${BACKEND:-pipeline} in
    pipeline) target=record_benchmark cases=pipeline,ffmpeg264 ;;
    compositing) target=capture_backends_benchmark cases=compositing,ffmpeg265 ;;
    *) echo "BACKEND is pipeline or compositing" >&2; exit 2 ;;
esac
for ((i = 1; i <= pairs; i++)); do
    for a in set default; do
        echo "== pair $i, allocator $a"
        flag=()
        [ $a = default ] && flag=(--default-allocator)
        "$here/run_capture_series.sh" $target "$@" --runs 1 --seconds "${SECONDS_EACH:-30}" --only $cases "${flag[@]}" || exit 1
    done
done
