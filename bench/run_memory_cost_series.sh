#!/usr/bin/env bash
# What the allocator setting costs a recording: bench/record_benchmark.cpp (the grab pipeline
# backend against ffmpeg x11grab, busy 1080p60 scene, 30 s) run PAIRS times with the allocator
# as the program sets it and with glibc's default, alternating, each run with ffmpeg beside it.
# Usage: bench/run_memory_cost_series.sh [build dir]   env: PAIRS=3, SECONDS_EACH=30
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
pairs=${PAIRS:-3}
for ((i = 1; i <= pairs; i++)); do
    for a in set default; do
        echo "== pair $i, allocator $a"
        flag=()
        [ $a = default ] && flag=(--default-allocator)
        "$here/run_capture_series.sh" record_benchmark "$@" --runs 1 --seconds "${SECONDS_EACH:-30}" --only pipeline,ffmpeg264 "${flag[@]}" || exit 1
    done
done
