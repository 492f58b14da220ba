#!/usr/bin/env bash
# Shared by the capture benchmarks' scripts: installs the peers (ffmpeg, GNU time,
# SimpleScreenRecorder) when missing, builds the benchmark, starts the private Xvfb (of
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
source "$root/scripts/test-env.sh" || exit 1
xserver=$PELORIN_XVFB_PID
big_xvfb=""
stop_all() {
  [ -n "$big_xvfb" ] && kill "$big_xvfb" 2>/dev/null && wait "$big_xvfb" 2>/dev/null
  pelorin_env_stop
}
trap stop_all EXIT
if [ -n "${PELORIN_BENCH_SCREEN:-}" ]; then
  exec {fd}<> <(:)
  Xvfb -displayfd "$fd" -screen 0 "${PELORIN_BENCH_SCREEN}x24" +extension RANDR -nolisten tcp -noreset \
    >"$PELORIN_ENV_DIR/xvfb-bench.log" 2>&1 &
  big_xvfb=$!
  num=""
  for _ in $(seq 1 100); do read -r -t 0.1 num <&"$fd" && break; done
  exec {fd}<&-
  [ -z "$num" ] && { echo "the ${PELORIN_BENCH_SCREEN} Xvfb did not start" >&2; exit 1; }
  export DISPLAY=":$num"
  xserver=$big_xvfb
fi
export PELORIN_BENCH_XSERVER_PID=$xserver
echo "nproc: $(nproc); uptime before: $(uptime)"
"$build/bin/$target" "$@"
status=$?
echo "uptime after: $(uptime)"
exit $status
