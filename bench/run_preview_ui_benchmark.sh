#!/usr/bin/env bash
# Builds and runs bench/preview_ui_benchmark.cpp three times under the private Xvfb and PulseAudio
# of scripts/test-env.sh, with the load average before and after.
# Usage: bench/run_preview_ui_benchmark.sh [build dir] [seconds of movie] [ms of each playback stretch]
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${PELORIN_BUILD_DIR:-$root/build}}
seconds=${2:-12}
play_ms=${3:-5000}
cmake --build "$build" --target preview_ui_benchmark || exit 1
source "$root/scripts/test-env.sh" || exit 1
trap pelorin_env_stop EXIT
echo "nproc: $(nproc --all), this run on $(nproc) of them"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
for run in 1 2 3; do
  echo "run $run"
  "$build/bin/preview_ui_benchmark" "$seconds" "$play_ms" 2>/dev/null
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
