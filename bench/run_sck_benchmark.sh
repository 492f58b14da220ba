#!/usr/bin/env bash
# Builds and runs bench/sck_benchmark.cpp under the private Xvfb and PulseAudio of
# scripts/test-env.sh (moving scene, then the still desktop).
# Usage: bench/run_sck_benchmark.sh [build dir] [sck_benchmark options...]
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${PELORIN_BUILD_DIR:-$root/build}}
shift || true
cmake -S "$root" -B "$build" -G Ninja >/dev/null || exit 1
cmake --build "$build" --target sck_benchmark || exit 1
source "$root/scripts/test-env.sh" || exit 1
trap pelorin_env_stop EXIT
echo "nproc: $(nproc)"
"$build/bin/sck_benchmark" "$@"
"$build/bin/sck_benchmark" --still "$@"
