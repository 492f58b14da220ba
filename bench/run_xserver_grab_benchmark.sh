#!/usr/bin/env bash
# Builds and runs bench/xserver_grab_benchmark.cpp under the private Xvfb of scripts/test-env.sh:
# what the grabber's variants and ffmpeg x11grab cost the X server while the busy scene plays.
# Usage: bench/run_xserver_grab_benchmark.sh [build dir] [xserver_grab_benchmark options...]
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
exec "$here/run_capture_series.sh" xserver_grab_benchmark "$@"
