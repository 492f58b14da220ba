#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test against a private X display and
# sound server, then lists the test cases that were skipped. Exits with CTest's status.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/deps.sh" || exit 1
build=${PELORIN_BUILD_DIR:-$root/build}
bash "$root/scripts/configure.sh" "$root" "$build" || exit 1
cmake --build "$build" || exit 1
source "$root/scripts/test-env.sh" || exit 1
trap pelorin_env_stop EXIT
ctest --test-dir "$build" --output-on-failure -j "$(nproc)" "$@"
status=$?
skipped="$build/Testing/skipped-cases.txt"
if [ -s "$skipped" ]; then
  echo "Skipped test cases ($(wc -l <"$skipped")): program | case | reason"
  sed 's/\t/ | /g; s/^/  /' "$skipped"
else
  echo "No test case was skipped."
fi
exit $status
