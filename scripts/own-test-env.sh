#!/usr/bin/env bash
# Runs one test program on a private X display and sound server of its own (scripts/test-env.sh),
# so CTest can run it beside programs that share the common ones. Exits with the program's status;
# however the script ends, the servers and their folder go with it.
set -uo pipefail
source "$(dirname "$0")/test-env.sh" || exit 1
trap pelorin_env_stop EXIT
"$@"
