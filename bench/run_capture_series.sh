#!/usr/bin/env bash
# Shared by the capture benchmarks' scripts: installs the peers (ffmpeg, GNU time,
# SimpleScreenRecorder) when missing, builds the benchmark, starts the private Xvfb (of the size
# PELORIN_BENCH_SCREEN if set) and PulseAudio of scripts/test-env.sh and runs it there, telling
# it the X server's pid so that its CPU can be read.
# Usage: bench/run_capture_series.sh TARGET [build dir] [options...]
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
target=$1
shift
build=${1:-${PELORIN_BUILD_DIR:-$root/build}}
shift || true

missing=()
command -v ffmpeg >/dev/null || missing+=(ffmpeg)
[ -x /usr/bin/time ] || missing+=(time)
command -v simplescreenrecorder >/dev/null || missing+=(simplescreenrecorder)
if [ ${#missing[@]} -gt 0 ]; then
  as_root=()
  [ "$(id -u)" -ne 0 ] && as_root=(sudo)
  "${as_root[@]}" apt-get install -y --no-install-recommends "${missing[@]}" ||
    { "${as_root[@]}" apt-get update && "${as_root[@]}" apt-get install -y --no-install-recommends "${missing[@]}"; } || exit 1
fi

bash "$root/scripts/configure.sh" "$root" "$build" || exit 1
cmake --build "$build" --target "$target" || exit 1
[ -n "${PELORIN_BENCH_SCREEN:-}" ] && export PELORIN_TEST_SCREEN=$PELORIN_BENCH_SCREEN
source "$root/scripts/test-env.sh" || exit 1
trap pelorin_env_stop EXIT
export PELORIN_BENCH_XSERVER_PID=$PELORIN_XVFB_PID
echo "nproc: $(nproc); uptime before: $(uptime)"
"$build/bin/$target" "$@"
status=$?
echo "uptime after: $(uptime)"
exit $status
