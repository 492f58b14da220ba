#!/usr/bin/env bash
# Runs one test program on a private X display and sound server of its own (scripts/test-env.sh),
# so CTest can run it beside programs that share the common ones. Exits with the program's status.
set -uo pipefail
source "$(dirname "$0")/test-env.sh" || exit 1
"$@"
status=$?
pelorin_env_stop
exit $status
