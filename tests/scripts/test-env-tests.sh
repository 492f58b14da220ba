#!/usr/bin/env bash
# scripts/test-env.sh against stand-in servers on PATH: an Xvfb that gives its display number and
# its newline apart (the real Xvfb behind it), one that never answers, one that fails at once, a
# PulseAudio that never answers, and the real servers with no watcher. A start either gives a
# working display or fails after its cap, naming what did not come; a failed or interrupted start
# leaves no process and no folder behind, wherever the signal falls.
set -uo pipefail
# A shell cannot trap a signal it was started ignoring (INT, as a background job of a script), so
# the starts below are interrupted as they would be from a terminal: with the signals at default.
[ -n "${TEST_ENV_TESTS_SIGNALS_RESET:-}" ] ||
  TEST_ENV_TESTS_SIGNALS_RESET=1 exec env --default-signal=INT,TERM,HUP bash "$0" "$@"
root=$(cd "$(dirname "$0")/../.." && pwd)
real_xvfb=$(command -v Xvfb) || { echo "no Xvfb"; exit 1; }
real_pulse=$(command -v pulseaudio) || { echo "no pulseaudio"; exit 1; }
work=$(mktemp -d /tmp/test-env-tests.XXXXXX)
trap 'end_leftovers; rm -rf "$work"' EXIT
passed=0 failed=0
patience=300  # seconds a loaded machine may take for any one state below

# Stand-ins, each writing its pid (and the real server's) to $STANDIN_PIDS; the Xvfb ones also
# write the start's folder to $STANDIN_ENVDIR. One that writes a line to its log makes
# $STANDIN_SAID once it has.
mkdir -p "$work/split" "$work/silent" "$work/failing" "$work/silent-pulse" "$work/direct"
cat >"$work/split/Xvfb" <<'STANDIN'
#!/usr/bin/env bash
# The real Xvfb, whose display number is passed on as the digits and, 0.3 s later, the newline.
echo "$PELORIN_TEST_ENV_DIR" >"$STANDIN_ENVDIR"
args=("$@") fd=""
for i in "${!args[@]}"; do [ "${args[i]}" = -displayfd ] && { fd=${args[i+1]}; args[i+1]=9; }; done
answer=$(mktemp)
"$REAL_XVFB" "${args[@]}" 9>"$answer" &
real=$!
echo "$$ $real" >"$STANDIN_PIDS/xvfb"
trap 'kill $real; wait $real; rm -f "$answer"; exit 0' TERM
until IFS= read -r n <"$answer"; do kill -0 $real || exit 1; sleep 0.02; done
printf '%s' "$n" >&"$fd"
sleep 0.3
printf '\n' >&"$fd"
wait $real
STANDIN
cat >"$work/split/pulseaudio" <<'STANDIN'
#!/usr/bin/env bash
echo "$$" >"$STANDIN_PIDS/pulse"
exec "$REAL_PULSE" "$@"
STANDIN
cat >"$work/silent/Xvfb" <<'STANDIN'
#!/usr/bin/env bash
echo "$PELORIN_TEST_ENV_DIR" >"$STANDIN_ENVDIR"
echo "$$" >"$STANDIN_PIDS/xvfb"
echo "stand-in Xvfb: takes no connections" >&2
: >"$STANDIN_SAID"
trap 'echo "stand-in Xvfb: ended" >&2; kill $!; exit 0' TERM
sleep 1000 & wait
STANDIN
cat >"$work/failing/Xvfb" <<'STANDIN'
#!/usr/bin/env bash
echo "$PELORIN_TEST_ENV_DIR" >"$STANDIN_ENVDIR"
echo "$$" >"$STANDIN_PIDS/xvfb"
echo "Fatal server error: stand-in Xvfb" >&2
: >"$STANDIN_SAID"
exit 1
STANDIN
cp "$work/split/Xvfb" "$work/silent-pulse/Xvfb"
cat >"$work/silent-pulse/pulseaudio" <<'STANDIN'
#!/usr/bin/env bash
echo "$$" >"$STANDIN_PIDS/pulse"
echo "stand-in PulseAudio: takes no connections" >&2
: >"$STANDIN_SAID"
trap 'echo "stand-in PulseAudio: ended" >&2; kill $!; exit 0' TERM
sleep 1000 & wait
STANDIN
# The real servers, started at once, and no watcher: what a start leaves is what it left itself.
cat >"$work/direct/Xvfb" <<'STANDIN'
#!/usr/bin/env bash
echo "$$" >"$STANDIN_PIDS/xvfb"
exec "$REAL_XVFB" "$@"
STANDIN
cat >"$work/direct/pulseaudio" <<'STANDIN'
#!/usr/bin/env bash
echo "$$" >"$STANDIN_PIDS/pulse"
exec "$REAL_PULSE" "$@"
STANDIN
printf '#!/bin/sh\nexit 0\n' >"$work/direct/setsid"
chmod +x "$work"/*/*

# Makes the environment for a start with the stand-ins of $1 first on PATH, the other words being
# settings such as PELORIN_XVFB_START_CAP=2.
standins() {
  rm -rf "$work/pids" "$work/envdir" "$work/said" && mkdir "$work/pids"
  export PATH="$work/$1:$original_path" STANDIN_PIDS=$work/pids STANDIN_ENVDIR=$work/envdir STANDIN_SAID=$work/said \
    REAL_XVFB=$real_xvfb REAL_PULSE=$real_pulse
  shift
  unset PELORIN_ENV_START_CAP PELORIN_XVFB_START_CAP PELORIN_PULSE_START_CAP
  [ $# -eq 0 ] || export "$@"
}
original_path=$PATH

# Sources test-env.sh, then runs $1 (status in $started); its stderr goes to $work/err and the
# microseconds it took to $work/took. Called in a subshell.
start_env() {
  since=${EPOCHREALTIME//[!0-9]/}
  source "$root/scripts/test-env.sh" 2>"$work/err"
  started=$?
  echo $((${EPOCHREALTIME//[!0-9]/} - since)) >"$work/took"
  eval "$1"
}

ended() { local stat; stat=$(ps -o stat= -p "$1") || return 0; [[ $stat == Z* ]]; }

# The pids the stand-ins wrote that still run, and the start's folder if it is left.
leftovers() {
  local pid dir
  for pid in $(cat "$work"/pids/* 2>/dev/null); do ended "$pid" || echo "process $pid ($(ps -o comm= -p "$pid"))"; done
  dir=$(cat "$work/envdir" 2>/dev/null)
  [ -n "$dir" ] && [ -e "$dir" ] && echo "folder $dir"
}

# Ends what a start left (the stand-ins' pids that still run, with their children) and removes
# its folder, so that a failed test leaves nothing running into the next one or past the run.
end_leftovers() {
  local pid dir
  for pid in $(cat "$work"/pids/* 2>/dev/null); do
    ended "$pid" && continue
    kill -KILL "$pid" $(ps -o pid= --ppid "$pid") 2>/dev/null
  done
  dir=$(cat "$work/envdir" 2>/dev/null)
  [ -n "$dir" ] && [ -e "$dir" ] && rm -rf "$dir"
}

# True once the check $1 holds, tried every 0.1 s for at most $patience seconds.
wait_for() {
  local since=$SECONDS
  until eval "$1"; do [ $((SECONDS - since)) -ge "$patience" ] && return 1; sleep 0.1; done
}

check() {  # name, then the failures found (empty: passed); ends whatever the start left
  local name=$1; shift
  end_leftovers
  if [ -z "$*" ]; then
    echo "[       OK ] TestEnv.$name"; passed=$((passed + 1))
  else
    echo "[  FAILED  ] TestEnv.$name ($*)"; echo "--- its stderr:"; cat "$work/err" 2>/dev/null; failed=$((failed + 1))
  fi
}

# A display number whose newline comes late is read whole, and the display works.
standins split PELORIN_ENV_START_CAP=$patience
(start_env '
  [ $started -eq 0 ] || echo "the start failed: $(head -n 1 "$work/err")" >"$work/why"
  [ $started -eq 0 ] && ! xrandr --current >/dev/null 2>&1 && echo "no working display at $DISPLAY" >"$work/why"
  pelorin_env_stop')
check ADisplayNumberWhoseNewlineComesLateIsReadWhole "$(cat "$work/why" 2>/dev/null; rm -f "$work/why"; leftovers)"

# A server that never answers fails once its own cap is over, the other's default being far off;
# one that ends fails at once. Either way the message names it, its log is shown, and nothing it
# started is left.
# The log is shown once its server has ended, so it holds what the server wrote as it ended.
for row in "silent|PELORIN_XVFB_START_CAP=2|Xvfb gave no display number within ([0-9.]+) s|stand-in Xvfb: ended" \
           "failing||Xvfb ended after [0-9.]+ s without giving its display number|Fatal server error: stand-in Xvfb" \
           "silent-pulse|PELORIN_PULSE_START_CAP=3|PulseAudio did not answer within ([0-9.]+) s|stand-in PulseAudio: ended"; do
  IFS='|' read -r name setting message log <<<"$row"
  standins "$name" PELORIN_ENV_START_CAP=1000 $setting
  start_env '[ $started -ne 0 ] || { echo "it started" >"$work/why"; pelorin_env_stop; }' &
  starter=$!
  why=""
  wait_for 'ended $starter' || { why+=" it did not end within $patience s;"; kill -9 "$starter"; }
  wait "$starter"
  why+=$(cat "$work/why" 2>/dev/null; rm -f "$work/why")
  line=$(grep -E "^test-env: $message$" "$work/err") || why+=" no line \"$message\";"
  # A stand-in starved until its server was ended wrote nothing to show.
  grep -qF "$log" "$work/err" || { [ -e "$work/said" ] && why+=" its log is not shown;"; }
  if [ -n "$setting" ] && [[ $line =~ $message ]]; then  # a cap that runs out, not a server that ends
    cap=${setting#*=}
    [ "${BASH_REMATCH[1]%.*}" -ge "$cap" ] || why+=" said it waited less than its cap of $cap s;"
    [ $(($(cat "$work/took") / 1000000)) -ge "$cap" ] || why+=" failed before its cap of $cap s;"
  fi
  check "AFailedStartSaysWhyAndLeavesNothingBehind/$name" "$why$(leftovers)"
done

# A start signalled while it waits for a server ends what it started and removes its folder before
# it ends of that signal; its caps are far off, so only the signal ends it. Its watcher is held
# meanwhile, so what is left is what the start itself left.
for row in "silent|xvfb|TERM" "silent|xvfb|INT" "silent-pulse|pulse|TERM" "silent-pulse|pulse|INT"; do
  IFS='|' read -r name server signal <<<"$row"
  standins "$name" PELORIN_ENV_START_CAP=1000
  set -m  # the start in a group of its own, which does not ignore INT as a background job would
  start_env 'echo "it started" >"$work/why"; pelorin_env_stop' &
  starter=$!
  set +m
  why=""
  watcher=""
  if wait_for '[ -s "$work/pids/$server" ] && [ -s "$(cat "$work/envdir")/watcher.pid" ]'; then
    watcher=$(cat "$(cat "$work/envdir")/watcher.pid")
    kill -STOP -- "-$watcher"
    kill -s "$signal" "$starter"
    wait_for 'ended $starter' || why+=" it did not end within $patience s of the signal;"
  else
    why+=" the stand-in for $server or the watcher did not start within $patience s;"
  fi
  ended "$starter" || kill -9 "$starter"
  wait "$starter"
  status=$?
  [ $status -eq $((128 + $(kill -l "$signal"))) ] || why+=" it did not end of $signal (status $status);"
  why+=$(cat "$work/why" 2>/dev/null; rm -f "$work/why"; leftovers)
  [ -z "$watcher" ] || kill -CONT -- "-$watcher"
  check "AnInterruptedStartLeavesNothingBehind/$signal/$server" "$why"
done

# A signal may fall between any two steps of a start: one sent just before each step in turn (from
# a DEBUG trap, while the start's own traps are in force) ends what the start began and removes its
# folder before the start ends of it. The steps end where a start goes through unsignalled.
standins direct PELORIN_ENV_START_CAP=$patience
step=0
while :; do
  step=$((step + 1)) why=""
  rm -f "$work/pids"/* "$work/sent" "$work/envdir"
  { (set -T
    shell=$BASHPID steps=0
    trap '[ $BASHPID = $shell ] && [[ $(trap -p TERM) == *pelorin_env_interrupted* ]] &&
      steps=$((steps + 1)) && [ $steps -eq $step ] && echo "$BASH_COMMAND" >"$work/sent" &&
      echo "${PELORIN_ENV_DIR:-}" >"$work/envdir" && kill -TERM $BASHPID' DEBUG
    start_env 'pelorin_env_stop'); } 2>/dev/null
  status=$?
  [ -s "$work/sent" ] || break
  [ $status -eq 143 ] || why+=" it did not end of TERM (status $status);"
  why+=$(leftovers)
  [ -z "$why" ] || { check "ASignalBeforeAnyStepOfAStartLeavesNothingBehind/step$step" "before \"$(cat "$work/sent")\":$why"; break; }
done
[ -n "$why" ] || check "ASignalBeforeAnyStepOfAStartLeavesNothingBehind ($((step - 1)) steps)" \
  "$([ $step -gt 20 ] || echo "only $((step - 1)) steps were signalled")"

# A test that CTest ends at its timeout (a SIGKILL to its whole process group) while it runs under
# scripts/own-test-env.sh leaves neither servers nor the folder once CTest is done. The timeout
# runs out 3 s after the program has started, however long its servers took to start.
standins split PELORIN_ENV_START_CAP=$patience
mkdir -p "$work/ctest"
cat >"$work/ctest/hangs" <<'PROGRAM'
#!/usr/bin/env bash
echo "$$" >"$STANDIN_PIDS/program"
echo "hangs: started"
exec sleep 1000
PROGRAM
chmod +x "$work/ctest/hangs"
cat >"$work/ctest/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.16)
project(hangs NONE)
enable_testing()
add_test(NAME hangs COMMAND bash "$root/scripts/own-test-env.sh" "$work/ctest/hangs")
set_tests_properties(hangs PROPERTIES TIMEOUT $patience TIMEOUT_AFTER_MATCH "3;hangs: started")
CMAKE
why=""
cmake -S "$work/ctest" -B "$work/ctest/build" >"$work/err" 2>&1 &&
  ctest --test-dir "$work/ctest/build" >"$work/err" 2>&1
grep -q "Timeout" "$work/err" || why+=" CTest did not end the test at its timeout;"
[ -s "$work/envdir" ] || why+=" the start never began;"
wait_for '[ -z "$(leftovers)" ]' || why+=" left after $patience s:"
check AnInterruptedStartLeavesNothingBehind/CTestTimeout "$why$(leftovers)"

echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
