#!/usr/bin/env bash
# Builds and runs bench/theme_switch_benchmark.cpp RUNS times (default 5) with the benchmark, its
# private Xvfb and PulseAudio (scripts/test-env.sh) pinned to CORES (default 6,7), and one busy
# loop (`sh -c 'while :; do :; done'`) pinned to each core of BUSY_CORES (default none, e.g.
# "0,1") for the whole series; prints the load average and the busy loops' cores before and after.
# Usage: [RUNS=5] [CORES=6,7] [BUSY_CORES=0,1] bench/run_theme_switch_benchmark.sh [build dir] [switches] [benchmark options]
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${PELORIN_BUILD_DIR:-$root/build}}
shift || true
runs=${RUNS:-5}
cores=${CORES:-6,7}
busy=()
cmake --build "$build" --target theme_switch_benchmark >/dev/null || exit 1
cleanup() {
  for pid in "${busy[@]}"; do kill "$pid" 2>/dev/null; done
  pelorin_env_stop 2>/dev/null
}
trap cleanup EXIT
busy_cores=${BUSY_CORES:-}
for core in ${busy_cores//,/ }; do
  taskset -c "$core" sh -c 'while :; do :; done' &
  busy+=($!)
done
# The servers started here inherit the pinning.
taskset -cp "$cores" $$ >/dev/null || exit 1
source "$root/scripts/test-env.sh" || exit 1
echo "nproc: $(nproc --all); benchmark, Xvfb and PulseAudio on cores $cores; busy loops on cores: ${BUSY_CORES:-none}"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
for run in $(seq 1 "$runs"); do
  echo "run $run ($(date -u +%H:%M:%S) UTC, load $(cut -d' ' -f1 /proc/loadavg))"
  "$build/bin/theme_switch_benchmark" "${@:-10}"
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
