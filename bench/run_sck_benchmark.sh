#!/usr/bin/env bash
# Builds and runs bench/sck_benchmark.cpp under the private Xvfb and PulseAudio of
# scripts/test-env.sh. PELORIN_BENCH_SCREEN=WxH records a private Xvfb of that size instead
# (for example 3840x2160).
# Usage: bench/run_sck_benchmark.sh [build dir] [sck_benchmark options...]
#   moving scene, two busy threads:   bench/run_sck_benchmark.sh build
#   still desktop:                    bench/run_sck_benchmark.sh build --still --busy 0
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${PELORIN_BUILD_DIR:-$root/build}}
shift || true
cmake -S "$root" -B "$build" -G Ninja >/dev/null || exit 1
cmake --build "$build" --target sck_benchmark || exit 1
source "$root/scripts/test-env.sh" || exit 1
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
fi
echo "nproc: $(nproc)"
"$build/bin/sck_benchmark" "$@"
