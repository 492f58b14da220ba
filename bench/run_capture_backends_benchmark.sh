#!/usr/bin/env bash
# Builds and runs bench/capture_backends_benchmark.cpp under the private Xvfb and PulseAudio of
# scripts/test-env.sh. PELORIN_BENCH_SCREEN=WxH records a private Xvfb of that size instead
# (for example 3840x2160).
# Usage: bench/run_capture_backends_benchmark.sh [build dir] [options...]
#   busy scene, every recorder:          bench/run_capture_backends_benchmark.sh build
#   still desktop:                       bench/run_capture_backends_benchmark.sh build --still
#   compositing backend and its peers:   ... --only compositing,ffmpeg265,ssr265
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
exec "$here/run_capture_series.sh" capture_backends_benchmark "$@"
