#!/usr/bin/env bash
# Builds and runs bench/home_benchmark.cpp under the private Xvfb and PulseAudio of
# scripts/test-env.sh with the onboarding marked as seen: three runs with a steady 1 kHz tone
# playing into the virtual microphone, three with its loudness swinging twice a second (the level
# monitor keeps moving and passes in and out of "Low input"); prints each run and the median
# (range) of every figure per tone.
# Usage: bench/run_home_benchmark.sh [build dir] [steady seconds]
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-${PELORIN_BUILD_DIR:-$root/build}}
shift || true
cmake --build "$build" --target home_benchmark >/dev/null || exit 1
source "$root/scripts/test-env.sh" || exit 1
tone=""
cleanup() {
  [ -n "$tone" ] && kill "$tone" 2>/dev/null && wait "$tone" 2>/dev/null
  pelorin_env_stop
}
trap cleanup EXIT
prefs="$XDG_DATA_HOME/com.vrel.pelorin"
mkdir -p "$prefs"
echo '{"appLocale":"en","themeMode":"light","onboarding_seen_v1":true}' >"$prefs/ui_preferences.json"
echo "nproc: $(nproc --all) (this run: $(nproc))"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
declare -A volume=([steady]="0.5" [swinging]="'0.05+0.95*abs(sin(2*PI*t))':eval=frame")
all=()
for kind in steady swinging; do
  ffmpeg -v error -f lavfi -i "sine=frequency=1000:duration=3600" -af "volume=${volume[$kind]}" \
    -f s16le -ac 1 -ar 48000 - 2>/dev/null |
    pacat --device=pelorin_mic_sink --format=s16le --rate=48000 --channels=1 &
  tone=$!
  for i in 1 2 3; do
    line=$("$build/bin/home_benchmark" "$@" 2>"$PELORIN_ENV_DIR/bench-$kind-$i.log" | tail -1)
    [ -n "$line" ] || { echo "$kind run $i failed:"; tail -5 "$PELORIN_ENV_DIR/bench-$kind-$i.log"; }
    echo "$kind run $i: $line"
    all+=("$kind $line")
  done
  kill "$tone" 2>/dev/null; wait "$tone" 2>/dev/null; tone=""
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
# Median (range) of each named figure over the runs of each tone.
for kind in steady swinging; do
  runs=()
  for r in "${all[@]}"; do [ "${r%% *}" = "$kind" ] && runs+=("${r#* }"); done
  [ -n "${runs[0]:-}" ] || continue
  echo "$kind tone:"
  for key in $(echo "${runs[0]}" | awk '{for (i = 1; i < NF; i += 2) print $i}'); do
    values=$(for r in "${runs[@]}"; do echo "$r" | awk -v k="$key" '{for (i = 1; i < NF; i += 2) if ($i == k) print $(i + 1)}'; done | sort -g)
    n=$(echo "$values" | wc -l)
    echo "  $key: $(echo "$values" | sed -n "$(( (n + 1) / 2 ))p") ($(echo "$values" | head -1)-$(echo "$values" | tail -1))"
  done
done
