#!/usr/bin/env bash
# Builds and runs bench/preview_benchmark.cpp RUNS times (default 5) under the private Xvfb and PulseAudio
# of scripts/test-env.sh, with the load average before and after.
# Usage: [RUNS=5] bench/run_preview_benchmark.sh [build dir] [seconds of movie]
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${PELORIN_BUILD_DIR:-$root/build}}
seconds=${2:-20}
cmake --build "$build" --target preview_benchmark || exit 1
source "$root/scripts/test-env.sh" || exit 1
trap pelorin_env_stop EXIT
echo "nproc: $(nproc)"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
for run in $(seq 1 "${RUNS:-5}"); do
  echo "run $run"
  "$build/bin/preview_benchmark" "$seconds"
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
