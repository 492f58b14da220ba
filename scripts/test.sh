#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test against a private X display and
# sound server, then lists the test cases that were skipped. Exits with CTest's status.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/deps.sh" || exit 1
if [ "${PELORIN_SANITIZE:-0}" != 0 ]; then
  # AddressSanitizer and UndefinedBehaviorSanitizer, in a build folder of their own; the first
  # report ends its program. LeakSanitizer reports what a program leaves unfreed as it exits
  # (failing it), but for what the libraries of tests/support/lsan.supp keep on purpose.
  build=${PELORIN_BUILD_DIR:-$root/build-sanitized}
  bash "$root/scripts/configure.sh" "$root" "$build" -DPELORIN_SANITIZE=ON || exit 1
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0:verify_asan_link_order=0}
  export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/tests/support/lsan.supp:print_suppressions=0}
  export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
else
  build=${PELORIN_BUILD_DIR:-$root/build}
  bash "$root/scripts/configure.sh" "$root" "$build" || exit 1
fi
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
