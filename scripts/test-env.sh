#!/usr/bin/env bash
# Starts a private Xvfb (PELORIN_TEST_SCREEN, default 1920x1080, depth 24, RandR) and a private
# PulseAudio (null sink as the default sink, whose monitor is system audio, and a virtual
# microphone "pelorin_mic" fed through the sink "pelorin_mic_sink"), with HOME and the XDG folders
# in a temp dir (each test program makes its own below it, see tests/support/TestMain.cpp).
# Source it, then call pelorin_env_stop when done. The one way the tests, scripts/own-test-env.sh
# and the benchmarks start their servers.
#
# Each server may take its own cap in seconds to answer, PELORIN_XVFB_START_CAP and
# PELORIN_PULSE_START_CAP, each PELORIN_ENV_START_CAP when unset (default 300: a server niced
# beside a build can take minutes to start). A start that fails says what did not come and after
# how long, with the server's log, ends whatever it started and returns 1. A start interrupted by
# INT, TERM or HUP does the same, then takes the signal: the signal is only noted when it comes,
# and acted on between steps, once every server started so far has its pid kept. Should the shell end without
# pelorin_env_stop (a SIGKILL, as CTest's at a test's timeout), a watcher in a session of its own
# ends the servers and removes the folder.

# Ends the servers: TERM, and KILL for one still running 5 s later.
pelorin_env_end_servers() {
  local pid
  for pid in ${PELORIN_PULSE_PID:-} ${PELORIN_XVFB_PID:-}; do
    kill "$pid" 2>/dev/null || continue
    local tries=0
    while kill -0 "$pid" 2>/dev/null && [ $tries -lt 100 ]; do sleep 0.05; tries=$((tries + 1)); done
    kill -9 "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
}

pelorin_env_stop() {
  [ -s "${PELORIN_ENV_DIR:-}/watcher.pid" ] && kill -- "-$(cat "$PELORIN_ENV_DIR/watcher.pid")" 2>/dev/null
  pelorin_env_end_servers
  [ -n "${PELORIN_ENV_DIR:-}" ] && rm -rf "$PELORIN_ENV_DIR"
  unset PELORIN_TEST_ENV_DIR PELORIN_XVFB_PID PELORIN_PULSE_PID
}

# Sets pelorin_env_waited (seconds since $1, microseconds as EPOCHREALTIME's digits, to a tenth);
# true once that is the cap $2 or more.
pelorin_env_past_cap() {
  local us=$((${EPOCHREALTIME//[!0-9]/} - $1))
  pelorin_env_waited=$((us / 1000000)).$((us / 100000 % 10))
  [ $((us / 1000000)) -ge "$2" ]
}

pelorin_env_fail() {  # what did not come, the log that tells why (whole: its server has ended)
  echo "test-env: $1" >&2
  pelorin_env_end_servers
  [ -s "$2" ] && { echo "--- $2:" >&2; cat "$2" >&2; }
  pelorin_env_stop
  return 1
}

# Waits until the command after the first five words succeeds while the server $1 (pid $2) runs,
# at most $3 seconds; else sets pelorin_env_why to what did not come ($4: "without ...",
# $5: "... within"). Runs in this shell, so that a signal's trap runs between two polls.
pelorin_env_wait() {
  local name=$1 pid=$2 cap=$3 without=$4 missing=$5 since=${EPOCHREALTIME//[!0-9]/}
  shift 5
  until "$@"; do
    [ -z "$pelorin_env_signal" ] || return 1
    local late=0; pelorin_env_past_cap "$since" "$cap" && late=1
    kill -0 "$pid" 2>/dev/null || { pelorin_env_why="$name ended after $pelorin_env_waited s without $without"; return 1; }
    [ $late -eq 1 ] && { pelorin_env_why="$name $missing within $pelorin_env_waited s"; return 1; }
    sleep 0.05
  done
}

# True once Xvfb's display number is a whole line in $1, however its digits and newline are
# split in time.
pelorin_env_display_given() { IFS= read -r num <"$1" 2>/dev/null && [[ $num =~ ^[0-9]+$ ]]; }
pelorin_env_pulse_answers() { pactl info >/dev/null 2>&1; }

# A signal during the start is noted only; the start leaves at its next step (pelorin_env_signalled).
pelorin_env_interrupted() { pelorin_env_signal=$1; }
pelorin_env_signalled() { [ -n "$pelorin_env_signal" ]; }

pelorin_env_restore_traps() { trap - INT TERM HUP; eval "$pelorin_env_traps"; }

# Watches this shell from a session of its own, outside this shell's process tree (which CTest
# kills whole at a timeout): once the shell is gone, ends the servers whose pids are in the folder
# $1 and removes it.
pelorin_env_watch() {
  local shell=$BASHPID
  setsid -f sh -c 'echo $$ >"$1/watcher.pid"; tail --pid="$0" -f /dev/null
    for f in "$1/xvfb.pid" "$1/pulse.pid"; do [ -s "$f" ] && kill "$(cat "$f")"; done; rm -rf "$1"' \
    "$shell" "$1" </dev/null >/dev/null 2>&1
}

pelorin_env_start() {
  PELORIN_ENV_DIR=$(mktemp -d /tmp/pelorin-test.XXXXXX) || return 1
  pelorin_env_watch "$PELORIN_ENV_DIR"
  export PELORIN_TEST_ENV_DIR=$PELORIN_ENV_DIR
  export HOME=$PELORIN_ENV_DIR/home XDG_CONFIG_HOME=$PELORIN_ENV_DIR/home/.config \
    XDG_DATA_HOME=$PELORIN_ENV_DIR/home/.local/share XDG_CACHE_HOME=$PELORIN_ENV_DIR/home/.cache \
    XDG_RUNTIME_DIR=$PELORIN_ENV_DIR/run
  mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
  chmod 700 "$XDG_RUNTIME_DIR"
  # A session bus address where nothing listens: D-Bus clients (Qt's tray and accessibility, the
  # sound server) fail at once, where with no address they would fork a bus launcher each.
  export DBUS_SESSION_BUS_ADDRESS=unix:path=$PELORIN_ENV_DIR/no-session-bus
  local cap=${PELORIN_ENV_START_CAP:-300}

  # Xvfb writes its display number and a newline to the file once it takes connections. Each
  # server writes its own pid file before it starts, so the watcher knows it even should this
  # shell be killed before it kept the pid.
  : >"$PELORIN_ENV_DIR/display"
  pelorin_env_signalled && return 1
  (echo "$BASHPID" >"$PELORIN_ENV_DIR/xvfb.pid"
    exec Xvfb -displayfd 3 -screen 0 "${PELORIN_TEST_SCREEN:-1920x1080}x24" +extension RANDR -nolisten tcp -noreset \
      3>"$PELORIN_ENV_DIR/display" >"$PELORIN_ENV_DIR/xvfb.log" 2>&1) &
  PELORIN_XVFB_PID=$!
  num=""
  pelorin_env_wait Xvfb "$PELORIN_XVFB_PID" "${PELORIN_XVFB_START_CAP:-$cap}" "giving its display number" \
    "gave no display number" pelorin_env_display_given "$PELORIN_ENV_DIR/display" ||
    { [ -n "$pelorin_env_signal" ] || pelorin_env_fail "$pelorin_env_why" "$PELORIN_ENV_DIR/xvfb.log"; return 1; }
  IFS= read -r num <"$PELORIN_ENV_DIR/display"
  export DISPLAY=":$num"

  pelorin_env_signalled && return 1
  (echo "$BASHPID" >"$PELORIN_ENV_DIR/pulse.pid"
    exec pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit --log-target=stderr \
      -L module-native-protocol-unix \
      -L "module-null-sink sink_name=pelorin_null sink_properties=device.description=System_Output" \
      -L "module-null-sink sink_name=pelorin_mic_sink sink_properties=device.description=Mic_Feed" \
      -L "module-remap-source master=pelorin_mic_sink.monitor source_name=pelorin_mic source_properties=device.description=Virtual_Microphone" \
      >"$PELORIN_ENV_DIR/pulse.log" 2>&1) &
  PELORIN_PULSE_PID=$!
  export PULSE_SERVER=unix:$XDG_RUNTIME_DIR/pulse/native
  pelorin_env_wait PulseAudio "$PELORIN_PULSE_PID" "${PELORIN_PULSE_START_CAP:-$cap}" "answering" "did not answer" \
    pelorin_env_pulse_answers ||
    { [ -n "$pelorin_env_signal" ] || pelorin_env_fail "$pelorin_env_why" "$PELORIN_ENV_DIR/pulse.log"; return 1; }
  pactl set-default-sink pelorin_null
  pactl set-default-source pelorin_mic
}

# The caller's own traps come back once the start is over.
pelorin_env_traps=$(trap -p INT TERM HUP)
PELORIN_XVFB_PID="" PELORIN_PULSE_PID="" pelorin_env_signal=""
for pelorin_env_sig in INT TERM HUP; do trap "pelorin_env_interrupted $pelorin_env_sig" "$pelorin_env_sig"; done
pelorin_env_start
pelorin_env_started=$?
# The caller's traps take any signal from here on; one noted before ends what the start began and
# is then taken as it came. A shell that does not end of it (an interactive one) leaves the start.
pelorin_env_restore_traps
if pelorin_env_signalled; then
  pelorin_env_stop
  kill -s "$pelorin_env_signal" "$BASHPID"
  pelorin_env_started=1
fi
return $pelorin_env_started
