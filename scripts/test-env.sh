#!/usr/bin/env bash
# Starts a private Xvfb (1920x1080x24, RandR) and a private PulseAudio (null sink as the
# default sink, whose monitor is system audio, and a virtual microphone "pelorin_mic"
# fed through the sink "pelorin_mic_sink"), with HOME and the XDG folders in a temp dir (each
# test program makes its own below it, see tests/support/TestMain.cpp).
# Source it, then call pelorin_env_stop when done.
PELORIN_ENV_DIR=$(mktemp -d /tmp/pelorin-test.XXXXXX)
export PELORIN_TEST_ENV_DIR=$PELORIN_ENV_DIR
export HOME=$PELORIN_ENV_DIR/home XDG_CONFIG_HOME=$PELORIN_ENV_DIR/home/.config \
  XDG_DATA_HOME=$PELORIN_ENV_DIR/home/.local/share XDG_CACHE_HOME=$PELORIN_ENV_DIR/home/.cache \
  XDG_RUNTIME_DIR=$PELORIN_ENV_DIR/run
mkdir -p "$HOME" "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
unset DBUS_SESSION_BUS_ADDRESS

exec {dfd}<> <(:)
Xvfb -displayfd "$dfd" -screen 0 1920x1080x24 +extension RANDR -nolisten tcp -noreset \
  >"$PELORIN_ENV_DIR/xvfb.log" 2>&1 &
PELORIN_XVFB_PID=$!
num=""
for _ in $(seq 1 100); do
  read -r -t 0.1 num <&"$dfd" && break
done
exec {dfd}<&-
if [ -z "$num" ]; then
  echo "test-env: Xvfb did not start" >&2; cat "$PELORIN_ENV_DIR/xvfb.log" >&2; return 1
fi
export DISPLAY=":$num"

pulseaudio -n --daemonize=no --exit-idle-time=-1 --disallow-exit --log-target=stderr \
  -L module-native-protocol-unix \
  -L "module-null-sink sink_name=pelorin_null sink_properties=device.description=System_Output" \
  -L "module-null-sink sink_name=pelorin_mic_sink sink_properties=device.description=Mic_Feed" \
  -L "module-remap-source master=pelorin_mic_sink.monitor source_name=pelorin_mic source_properties=device.description=Virtual_Microphone" \
  >"$PELORIN_ENV_DIR/pulse.log" 2>&1 &
PELORIN_PULSE_PID=$!
export PULSE_SERVER=unix:$XDG_RUNTIME_DIR/pulse/native
for _ in $(seq 1 100); do
  pactl info >/dev/null 2>&1 && break
  sleep 0.1
done
if ! pactl info >/dev/null 2>&1; then
  echo "test-env: PulseAudio did not start" >&2; cat "$PELORIN_ENV_DIR/pulse.log" >&2; return 1
fi
pactl set-default-sink pelorin_null
pactl set-default-source pelorin_mic

pelorin_env_stop() {
  kill "$PELORIN_PULSE_PID" "$PELORIN_XVFB_PID" 2>/dev/null
  wait "$PELORIN_PULSE_PID" "$PELORIN_XVFB_PID" 2>/dev/null
  rm -rf "$PELORIN_ENV_DIR"
  unset PELORIN_TEST_ENV_DIR
}
