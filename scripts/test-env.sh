#!/usr/bin/env bash
# Starts a private Xvfb (PELORIN_TEST_SCREEN, default 1920x1080, depth 24, RandR) and a private
# PulseAudio (null sink as the default sink, whose monitor is system audio, and a virtual
# microphone "pelorin_mic" fed through the sink "pelorin_mic_sink"), with HOME and the XDG folders
# in a temp dir (each test program makes its own below it, see tests/support/TestMain.cpp).
# Source it, then call pelorin_env_stop when done. The one way the tests, scripts/own-test-env.sh
# and the benchmarks start their servers.
#
# Each server may take PELORIN_ENV_START_CAP seconds (default 120) to answer. A start that fails
# says what did not come and after how long, with the server's log, ends whatever it started and
# returns 1.

pelorin_env_stop() {
  local pid
  for pid in ${PELORIN_PULSE_PID:-} ${PELORIN_XVFB_PID:-}; do
    kill "$pid" 2>/dev/null || continue
    local tries=0
    while kill -0 "$pid" 2>/dev/null && [ $tries -lt 100 ]; do sleep 0.05; tries=$((tries + 1)); done
    kill -9 "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  [ -n "${PELORIN_ENV_DIR:-}" ] && rm -rf "$PELORIN_ENV_DIR"
  unset PELORIN_TEST_ENV_DIR PELORIN_XVFB_PID PELORIN_PULSE_PID
}

# Sets pelorin_env_waited (seconds since $1, microseconds as EPOCHREALTIME's digits, to a tenth);
# true once that is the start cap or more.
pelorin_env_past_cap() {
  local us=$((${EPOCHREALTIME//[!0-9]/} - $1))
  pelorin_env_waited=$((us / 1000000)).$((us / 100000 % 10))
  [ $((us / 1000000)) -ge "${PELORIN_ENV_START_CAP:-120}" ]
}

pelorin_env_fail() {  # what did not come, the log that tells why
  echo "test-env: $1" >&2
  [ -s "$2" ] && { echo "--- $2:" >&2; cat "$2" >&2; }
  pelorin_env_stop
  return 1
}

# Waits until the command after the first four words succeeds while the server $1 (pid $2) runs,
# at most the start cap; else says what did not come ($3: "without ...", $4: "... within").
pelorin_env_wait() {
  local name=$1 pid=$2 without=$3 missing=$4 since=${EPOCHREALTIME//[!0-9]/}
  shift 4
  until "$@"; do
    local late=0; pelorin_env_past_cap "$since" && late=1
    kill -0 "$pid" 2>/dev/null || { echo "$name ended after $pelorin_env_waited s without $without"; return 1; }
    [ $late -eq 1 ] && { echo "$name $missing within $pelorin_env_waited s"; return 1; }
    sleep 0.05
  done
}

# True once Xvfb's display number is a whole line in $1, however its digits and newline are
# split in time.
pelorin_env_display_given() { IFS= read -r num <"$1" 2>/dev/null && [[ $num =~ ^[0-9]+$ ]]; }
pelorin_env_pulse_answers() { pactl info >/dev/null 2>&1; }

PELORIN_XVFB_PID="" PELORIN_PULSE_PID=""
PELORIN_ENV_DIR=$(mktemp -d /tmp/pelorin-test.XXXXXX)
export PELORIN_TEST_ENV_DIR=$PELORIN_ENV_DIR
export HOME=$PELORIN_ENV_DIR/home XDG_CONFIG_HOME=$PELORIN_ENV_DIR/home/.config \
  XDG_DATA_HOME=$PELORIN_ENV_DIR/home/.local/share XDG_CACHE_HOME=$PELORIN_ENV_DIR/home/.cache \
  XDG_RUNTIME_DIR=$PELORIN_ENV_DIR/run
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset DBUS_SESSION_BUS_ADDRESS

# Xvfb writes its display number and a newline to the file once it takes connections.
: >"$PELORIN_ENV_DIR/display"
Xvfb -displayfd 3 -screen 0 "${PELORIN_TEST_SCREEN:-1920x1080}x24" +extension RANDR -nolisten tcp -noreset \
  3>"$PELORIN_ENV_DIR/display" >"$PELORIN_ENV_DIR/xvfb.log" 2>&1 &
PELORIN_XVFB_PID=$!
num=""
pelorin_env_why=$(pelorin_env_wait Xvfb "$PELORIN_XVFB_PID" "giving its display number" "gave no display number" \
  pelorin_env_display_given "$PELORIN_ENV_DIR/display") ||
  { pelorin_env_fail "$pelorin_env_why" "$PELORIN_ENV_DIR/xvfb.log"; return 1; }
IFS= read -r num <"$PELORIN_ENV_DIR/display"
export DISPLAY=":$num"

pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit --log-target=stderr \
  -L module-native-protocol-unix \
  -L "module-null-sink sink_name=pelorin_null sink_properties=device.description=System_Output" \
  -L "module-null-sink sink_name=pelorin_mic_sink sink_properties=device.description=Mic_Feed" \
  -L "module-remap-source master=pelorin_mic_sink.monitor source_name=pelorin_mic source_properties=device.description=Virtual_Microphone" \
  >"$PELORIN_ENV_DIR/pulse.log" 2>&1 &
PELORIN_PULSE_PID=$!
export PULSE_SERVER=unix:$XDG_RUNTIME_DIR/pulse/native
pelorin_env_why=$(pelorin_env_wait PulseAudio "$PELORIN_PULSE_PID" "answering" "did not answer" \
  pelorin_env_pulse_answers) || { pelorin_env_fail "$pelorin_env_why" "$PELORIN_ENV_DIR/pulse.log"; return 1; }
pactl set-default-sink pelorin_null
pactl set-default-source pelorin_mic
