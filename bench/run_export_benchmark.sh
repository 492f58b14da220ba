#!/usr/bin/env bash
# Export benchmark: a 1920x1080 60 fps recording (ffmpeg's testsrc2 pattern, a tone, and a cursor
# sidecar that circles the pointer and switches its image for 2 s of every 6 s, so automatic
# zoom runs) is exported to 1080p with padding, rounded corners, a background colour and the
# cursor, as H.264 and as HEVC. In the same run, for comparison:
#   - a plain ffmpeg transcode of the same input with the same encoder settings,
#   - an ffmpeg filter graph that draws the equivalent look (scale, pad on a colour, cursor image
#     overlay, zoompan zoom) with the H.264 settings,
#   - our pipeline with encoding switched off (decode and compose only),
#   - our H.264 export of a 3840x2160 source to 1080p (peak memory).
# Every measurement runs RUNS times (default 3), paired: each run measures every row in turn,
# so all rows of one run see the same machine. Every measured command (ours and ffmpeg alike)
# runs in a cpuset cgroup of the same cores, CORES (default 6,7), made for the run and removed
# at its end, so the ratios compare like with like. x265 sets each pool thread's affinity to
# every core of the NUMA node as the thread starts; the cpuset bounds what any thread of the
# group may widen it to. A watcher on BUILD_CORES counts the threads seen running outside CORES;
# a row with any such thread fails loudly (exit status 1). Without a writable cpuset hierarchy
# (cgroup v1 or v2; needs root) the commands are only pinned with taskset, which x265 widens,
# and the HEVC rows fail that way.
# The inputs are made first (on BUILD_CORES, default 0-5); INPUTS_ONLY=1 stops after that, so
# they can be made outside the benchmark lock.
# Usage: bench/run_export_benchmark.sh [build dir]
#   env: SECONDS_LONG=60 (1080p input), SECONDS_4K=10 (4K input), RUNS=3, CORES=6,7, WORK=/tmp/...
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-${PELORIN_BUILD_DIR:-$root/build}}" && pwd)
seconds=${SECONDS_LONG:-60}
seconds4k=${SECONDS_4K:-10}
runs=${RUNS:-3}
cores=${CORES:-6,7}
buildCores=${BUILD_CORES:-0-5}
work=${WORK:-$(mktemp -d /tmp/pelorin-export-bench.XXXXXX)}
taskset -c "$buildCores" cmake --build "$build" --target export_benchmark -j3 >/dev/null || exit 1
bench="$build/bin/export_benchmark"
mkdir -p "$work" && cd "$work" || exit 1
echo "work folder: $work"

make_input() {  # name width height seconds
    [ -f "$1" ] || taskset -c "$buildCores" ffmpeg -v error -y -f lavfi -i "testsrc2=size=$2x$3:rate=60" \
        -f lavfi -i "sine=f=440:sample_rate=48000" -t "$4" -c:v libx264 -preset ultrafast -crf 18 -pix_fmt yuv420p \
        -c:a aac -b:a 128k -shortest "$1" || return 1
    "$bench" sidecar "$1" "$4"
}
make_input in1080.mov 1920 1080 "$seconds" || exit 1
make_input in2160.mov 3840 2160 "$seconds4k" || exit 1
ffmpeg -v error -y -f lavfi -i "color=c=black@1.0:s=32x32,format=rgba" -frames:v 1 cursor.png || exit 1
[ "${INPUTS_ONLY:-0}" = 1 ] && exit 0
echo "nproc --all: $(nproc --all); measured on cores $cores"
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
# The cpuset hierarchy to make the run's group in: cgroup v1's, else a v2 one with the cpuset
# controller (turned on for its children). Prints its folder.
cpuset_hierarchy() {
    local base
    if [ -f /sys/fs/cgroup/cpuset/cpuset.cpus ]; then echo /sys/fs/cgroup/cpuset; return; fi
    for base in /sys/fs/cgroup/unified /sys/fs/cgroup; do
        grep -qw cpuset "$base/cgroup.controllers" 2>/dev/null || continue
        grep -qw cpuset "$base/cgroup.subtree_control" || echo +cpuset > "$base/cgroup.subtree_control" || return 1
        echo "$base"; return
    done
    return 1
}
# Makes the group held on CORES with the parent's memory nodes; sets `group`.
make_cpuset() {
    local base mems
    base=$(cpuset_hierarchy) || return 1
    group=$base/pelorin-bench-$$
    mkdir "$group" 2>/dev/null || { group=; return 1; }
    for mems in "$base/cpuset.mems" "$base/cpuset.mems.effective" "$base/cpuset.effective_mems"; do
        [ -n "$(cat "$mems" 2>/dev/null)" ] && break
    done
    echo "$cores" > "$group/cpuset.cpus" && cat "$mems" > "$group/cpuset.mems" 2>/dev/null &&
        [ -n "$(cat "$group/cpuset.cpus")" ]
}
# Ends what is left in the group (measured commands cut short) and removes it.
remove_cpuset() {
    [ -n "${group:-}" ] && [ -d "$group" ] || return 0
    local pid i
    for pid in $(cat "$group/cgroup.procs" 2>/dev/null); do kill "$pid" 2>/dev/null; done
    for ((i = 0; i < 100; i++)); do rmdir "$group" 2>/dev/null && return 0; sleep 0.1; done
    echo "could not remove cgroup $group" >&2
}
# The script runs on the cores too, so each command's process starts on them before it joins.
taskset -p -c "$cores" $$ >/dev/null || exit 1
trap remove_cpuset EXIT
trap 'exit 130' INT
trap 'exit 143' TERM
if make_cpuset; then
    echo "measured commands run in cpuset cgroup $group (cpus $(cat "$group/cpuset.cpus"))"
    # The command's own process joins the group before it execs, so all it starts is held there.
    hold=(sh -c 'echo $$ > "$0" && exec "$@"' "$group/cgroup.procs")
else
    remove_cpuset
    echo "no cpuset cgroup could be made (needs root and a writable cpuset hierarchy): measured" \
        "commands are pinned with taskset, which x265 widens; rows with threads outside cores $cores fail" >&2
    hold=(taskset -c "$cores")
fi

declare -A onCores
for part in ${cores//,/ }; do for ((c = ${part%-*}; c <= ${part#*-}; c++)); do onCores[$c]=1; done; done
tree_tasks() {  # pid: the task folders of the process and its descendants, in `tasks`
    tasks=()
    local queue=("$1") t kids
    while ((${#queue[@]})); do
        for t in /proc/"${queue[0]}"/task/*; do
            [ -d "$t" ] || continue
            tasks+=("$t")
            kids=()
            read -r -a kids 2>/dev/null < "$t/children"
            queue+=("${kids[@]}")
        done
        queue=("${queue[@]:1}")
    done
}
# Every 10 ms while the process runs: a task whose CPU time (fields 14 and 15 of its stat, in
# ticks) grew since the last sample while its last core (field 39) is outside CORES has run
# there. Reads only; prints "threads ran_outside samples" once the process is gone.
watch_threads() {  # pid
    taskset -p -c "$buildCores" "$BASHPID" >/dev/null
    renice -n -10 -p "$BASHPID" >/dev/null 2>&1  # keeps up on busy build cores
    local -A ticks=() outside=()
    local samples=0 t line fields used started
    started=
    while [ -z "$started" ] && read -r line 2>/dev/null < "/proc/$1/stat"; do fields=(${line##*) }); started=${fields[19]:-}; done
    # Its start time (field 22) tells the process from a later one given the same id.
    while read -r line 2>/dev/null < "/proc/$1/stat"; do
        fields=(${line##*) })
        [ "${fields[0]:-}" != Z ] && [ "${fields[19]:-}" = "$started" ] || break
        tree_tasks "$1"
        for t in "${tasks[@]}"; do
            read -r line 2>/dev/null < "$t/stat" || continue
            fields=(${line##*) })
            [ -n "${fields[36]:-}" ] || continue
            used=$((fields[11] + fields[12]))
            if ((used > ${ticks[${t##*/}]:-0})) && [ -z "${onCores[${fields[36]}]:-}" ]; then outside[${t##*/}]=1; fi
            ticks[${t##*/}]=$used
        done
        ((++samples))
        sleep 0.01
    done
    echo "${#ticks[@]} ${#outside[@]} $samples"
}
# Runs a command held on the cores while watch_threads counts its threads: its output in
# measured.txt, the watcher's counts in watched.txt.
run_held() {
    "${hold[@]}" "$@" > measured.txt & local pid=$!
    watch_threads "$pid" > watched.txt & local watcher=$!
    wait "$pid"; local rc=$?
    wait "$watcher"
    return $rc
}

frames=$((seconds * 60))
x264="-c:v libx264 -preset veryfast -crf 20 -g 120 -pix_fmt yuv420p"
# Our 1080p export leaves x265's pool and frame threads to x265: a pool of a thread per core of
# the node, on the process's cores. ffmpeg's x265 gets the same pool on the same cores.
x265="-c:v libx265 -preset veryfast -crf 23 -g 120 -pix_fmt yuv420p -tag:v hvc1 -x265-params log-level=error:pools=$(nproc --all)"
audio="-c:a aac -b:a 160k"
graph="[0:v]scale=1800:1012,pad=1920:1080:60:34:color=0x204060[c];\
[c][1:v]overlay=x='60+1800*(0.5+0.3*sin(t*0.7))':y='34+1012*(0.5+0.3*cos(t*0.9))':shortest=1[o];\
[o]zoompan=z='if(between(mod(in_time,6),3,5),1.8,1)':x='iw/2-(iw/zoom/2)':y='ih/2-(ih/zoom/2)':d=1:s=1920x1080:fps=60[v]"

# Each measurement prints "fps maxrss_mib threads ran_outside samples".
benchmarked() { run_held "$bench" "$@" || return 1; echo "$(sed -E -n 's/.*fps=([0-9.]+) maxrss_mib=([0-9.]+).*/\1 \2/p' measured.txt) $(cat watched.txt)"; }
ours() { rm -f out-*.mp4; benchmarked export in1080.mov "out-$1.mp4" "$1" 1920 1080; }
compose() { benchmarked compose in1080.mov 1920 1080; }
ours4k() { rm -f out-*.mp4; benchmarked export in2160.mov out-4k.mp4 h264 1920 1080; }
ff() {  # output, then ffmpeg arguments
    local out=$1; shift
    run_held /usr/bin/time -f "%e %M" -o time.txt ffmpeg -v error -y "$@" "$out" || return 1
    echo "$(awk -v f="$frames" '{printf "%.2f %.1f\n", f / $1, $2 / 1024}' time.txt) $(cat watched.txt)"
}
plain264() { ff plain264.mp4 -i in1080.mov -map 0:v -map 0:a $x264 $audio -movflags +faststart; }
plain265() { ff plain265.mp4 -i in1080.mov -map 0:v -map 0:a $x265 $audio -movflags +faststart; }
filters() { ff graph.mp4 -i in1080.mov -loop 1 -i cursor.png -filter_complex "$graph" -map "[v]" -map 0:a $x264 $audio -movflags +faststart; }

rows="ours_h264 plain264 filters ours_hevc plain265 compose ours4k"
declare -A fps rss threads failed=()
for ((i = 1; i <= runs; i++)); do
    for name in $rows; do
        case $name in
            ours_h264) r=$(ours h264) ;; ours_hevc) r=$(ours hevc) ;; *) r=$($name) ;;
        esac
        read -r f m nThreads nOutside nSamples <<< "$r"
        echo "$name run $i: fps $f, peak RSS MiB $m; threads $nThreads, seen running outside cores" \
            "$cores $nOutside ($nSamples samples)"
        if [ "${nOutside:-x}" != 0 ] || [ -z "$f" ]; then
            echo "FAILED: $name run $i: ${nOutside:-?} threads ran outside cores $cores (or it did not run)" >&2
            failed[$name]=1
        fi
        fps[$name]+="$f "
        rss[$name]+="$m "
        threads[$name]+="$nThreads/$nOutside "
    done
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"

stats() { echo "$1" | tr ' ' '\n' | grep -v '^$' | sort -g | awk '{a[NR]=$1} END {printf "%.2f (%.2f-%.2f)", a[int((NR+1)/2)], a[1], a[NR]}'; }
median() { echo "$1" | tr ' ' '\n' | grep -v '^$' | sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
echo
echo "| run | fps median (range) | peak RSS MiB median (range) | threads / ran outside the cores, run by run |"
echo "|---|---|---|---|"
for name in $rows; do
    echo "| $name${failed[$name]:+ **FAILED**} | $(stats "${fps[$name]}") | $(stats "${rss[$name]}") | ${threads[$name]% } |"
done
# Ratios per run (the rows of one run are paired), then median (range) over the runs.
ratio() {  # numerator row, denominator row (or a number)
    local num=(${fps[$1]}) den
    if [ -n "${fps[$2]:-}" ]; then den=(${fps[$2]}); else den=(); for ((j = 0; j < ${#num[@]}; j++)); do den+=("$2"); done; fi
    local out=""
    for ((j = 0; j < ${#num[@]}; j++)); do out+="$(echo "${num[$j]} / ${den[$j]}" | bc -l) "; done
    stats "$out"
}
echo
echo "paired ratios, median (range): ours/plain H.264 $(ratio ours_h264 plain264); ours/plain HEVC $(ratio ours_hevc plain265);" \
    "ours/filter graph H.264 $(ratio ours_h264 filters); compose only x real time $(ratio compose 60)"
if ((${#failed[@]})); then
    echo "FAILED: threads ran outside cores $cores in: ${!failed[*]}" >&2
    exit 1
fi
