#!/usr/bin/env bash
# Builds and runs bench/record_benchmark.cpp under the private Xvfb and PulseAudio of
# scripts/test-env.sh: the native capture pipeline and ffmpeg's x11grab each record the
# 1920x1080 display at 60 fps for 30 s (same encoder settings) while moving rectangles are drawn.
# Usage: bench/run_record_benchmark.sh [build dir] [record_benchmark options...]
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${PELORIN_BUILD_DIR:-$root/build}}
shift || true
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null || exit 1
cmake --build "$build" --target benchmarks || exit 1
source "$root/scripts/test-env.sh" || exit 1
trap pelorin_env_stop EXIT
echo "nproc: $(nproc)"
"$build/bin/record_benchmark" "$@"
