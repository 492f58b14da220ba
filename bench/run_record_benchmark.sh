#!/usr/bin/env bash
# Builds and runs bench/record_benchmark.cpp under the private Xvfb and PulseAudio of
# scripts/test-env.sh: the grab pipeline backend, ffmpeg x11grab and SimpleScreenRecorder record
# the 1920x1080 display at 60 fps, alternating, while the busy scene plays.
# Usage: bench/run_record_benchmark.sh [build dir] [record_benchmark options...]
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
exec "$here/run_capture_series.sh" record_benchmark "$@"
