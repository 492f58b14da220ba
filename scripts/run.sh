#!/usr/bin/env bash
# Installs what is missing, builds and starts Pelorin on the user's X display.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ -z "${DISPLAY:-}" ]; then
  echo "Pelorin needs an X display: DISPLAY is not set." >&2
  exit 1
fi
bash "$root/scripts/deps.sh"
build=${PELORIN_BUILD_DIR:-$root/build}
bash "$root/scripts/configure.sh" "$root" "$build"
cmake --build "$build" --target Pelorin App
exec "$build/bin/Pelorin" "$@"
