#!/usr/bin/env bash
# scripts/test-env.sh against stand-in servers on PATH: an Xvfb that gives its display number and
# its newline apart (the real Xvfb behind it), one that never answers, one that fails at once, and
# a PulseAudio that never answers. A start either gives a working display or fails within its cap,
# naming what did not come, and leaves no process and no folder behind.
set -uo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
real_xvfb=$(command -v Xvfb) || { echo "no Xvfb"; exit 1; }
work=$(mktemp -d /tmp/test-env-tests.XXXXXX)
trap 'rm -rf "$work"' EXIT
passed=0 failed=0

# Stand-ins, each writing its pid (and the real server's) to $STANDIN_PIDS.
mkdir -p "$work/split" "$work/silent" "$work/failing" "$work/silent-pulse"
cat >"$work/split/Xvfb" <<'STANDIN'
#!/usr/bin/env bash
# The real Xvfb, whose display number is passed on as the digits and, 0.3 s later, the newline.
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
cat >"$work/silent/Xvfb" <<'STANDIN'
#!/usr/bin/env bash
echo "$$" >"$STANDIN_PIDS/xvfb"
echo "stand-in Xvfb: takes no connections" >&2
exec sleep 1000
STANDIN
cat >"$work/failing/Xvfb" <<'STANDIN'
#!/usr/bin/env bash
echo "$$" >"$STANDIN_PIDS/xvfb"
echo "Fatal server error: stand-in Xvfb" >&2
exit 1
STANDIN
cp "$work/split/Xvfb" "$work/silent-pulse/Xvfb"
cat >"$work/silent-pulse/pulseaudio" <<'STANDIN'
#!/usr/bin/env bash
echo "$$" >"$STANDIN_PIDS/pulse"
echo "stand-in PulseAudio: takes no connections" >&2
exec sleep 1000
STANDIN
chmod +x "$work"/*/*

# Sources test-env.sh with the stand-ins of $1 first on PATH and a start cap of $2 seconds, then
# runs $3 in that shell (status in $started). Leaves its stderr in $work/err.
start_env() {
  rm -rf "$work/pids" && mkdir "$work/pids"
  (
    export PATH="$work/$1:$PATH" PELORIN_ENV_START_CAP=$2 STANDIN_PIDS=$work/pids REAL_XVFB=$real_xvfb
    since=$SECONDS
    source "$root/scripts/test-env.sh" 2>"$work/err"
    started=$?
    echo "$((SECONDS - since))" >"$work/took"
    echo "${PELORIN_ENV_DIR:-}" >"$work/envdir"
    eval "$3"
  )
}

# The pids the stand-ins wrote that still run, and the environment's folder if it is left.
leftovers() {
  local pid
  for pid in $(cat "$work"/pids/* 2>/dev/null); do kill -0 "$pid" 2>/dev/null && echo "process $pid"; done
  local dir; dir=$(cat "$work/envdir")
  [ -n "$dir" ] && [ -e "$dir" ] && echo "folder $dir"
}

check() {  # name, then the failures found (empty: passed)
  local name=$1; shift
  if [ -z "$*" ]; then
    echo "[       OK ] TestEnv.$name"; passed=$((passed + 1))
  else
    echo "[  FAILED  ] TestEnv.$name ($*)"; echo "--- its stderr:"; cat "$work/err"; failed=$((failed + 1))
  fi
}

# A display number whose newline comes late is read whole, and the display works.
start_env split 120 '
  [ $started -eq 0 ] || echo "the start failed: $(head -n 1 "$work/err")" >"$work/why"
  [ $started -eq 0 ] && ! xrandr --current >/dev/null 2>&1 && echo "no working display at $DISPLAY" >"$work/why"
  pelorin_env_stop'
check ADisplayNumberWhoseNewlineComesLateIsReadWhole "$(cat "$work/why" 2>/dev/null; rm -f "$work/why"; leftovers)"

# A server that never answers fails within its cap; one that ends fails at once. Either way the
# message names it, its log is shown, and nothing it started is left.
for row in "silent|2|Xvfb gave no display number within 2\.[0-9] s|stand-in Xvfb: takes no connections" \
           "failing|60|Xvfb ended after [0-9.]+ s without giving its display number|Fatal server error: stand-in Xvfb" \
           "silent-pulse|10|PulseAudio did not answer within 10\.[0-9] s|stand-in PulseAudio: takes no connections"; do
  IFS='|' read -r standins cap message log <<<"$row"
  start_env "$standins" "$cap" '[ $started -ne 0 ] || { echo "it started" >"$work/why"; pelorin_env_stop; }'
  why=$(cat "$work/why" 2>/dev/null; rm -f "$work/why")
  grep -qE "^test-env: $message$" "$work/err" || why+=" no line \"$message\";"
  grep -qF "$log" "$work/err" || why+=" its log is not shown;"
  [ "$(cat "$work/took")" -le $((cap + 30)) ] || why+=" took $(cat "$work/took") s;"
  check "AFailedStartSaysWhyAndLeavesNothingBehind/$standins" "$why$(leftovers)"
done

echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
