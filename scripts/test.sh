#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test against a private X display and
# sound server. Exits with CTest's status.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/deps.sh" || exit 1
build=${PELORIN_BUILD_DIR:-$root/build}
# Optimised as for running, without debug info: that saves about 40 % of the compile time.
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_CXX_FLAGS_RELEASE="-O2 -DNDEBUG" -DCMAKE_C_FLAGS_RELEASE="-O2 -DNDEBUG" >/dev/null || exit 1
cmake --build "$build" || exit 1
source "$root/scripts/test-env.sh" || exit 1
trap pelorin_env_stop EXIT
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" "$@"
