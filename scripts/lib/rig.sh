# The set-up shared by the demo, the soak run and the benchmarks: a display
# to show the window on, a stand-in camera clip, and the ECU simulator once
# it is ready. Sourced by scripts/demo and bench/soak. bench/run_bench.py
# runs one function at a time as a command,
#   bash scripts/lib/rig.sh FUNCTION ARGUMENTS...
# which prints the process ids and the display the function set.

# True once the process has exited (a zombie not yet waited for counts).
rig_process_ended() {
    local stat
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 0
    stat=${stat##*) }
    [[ ${stat:0:1} == Z ]]
}

# rig_stop_process PID: SIGTERM, then SIGKILL after 5 s; nothing for an
# empty PID or one that has ended.
rig_stop_process() {
    local pid=$1
    [[ -n $pid ]] || return 0
    kill -0 "$pid" 2>/dev/null || { wait "$pid" 2>/dev/null; return 0; }
    kill -TERM "$pid" 2>/dev/null
    for _ in $(seq 50); do
        rig_process_ended "$pid" && break
        sleep 0.1
    done
    rig_process_ended "$pid" || kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    return 0
}

# rig_make_clip PATH PATTERN LENGTH [QUALITY]: a stand-in camera clip, MJPG
# in AVI, of the ffmpeg lavfi source PATTERN (e.g. testsrc2=size=640x480:rate=30).
# LENGTH is an ffmpeg output option: "-t 60" or "-frames:v 900".
rig_make_clip() {
    local path=$1 pattern=$2 length=$3 quality=${4:-5}
    # shellcheck disable=SC2086  # LENGTH is an option and its value
    ffmpeg -nostdin -v error -y -f lavfi -i "$pattern" $length -c:v mjpeg -q:v "$quality" -f avi "$path"
}

# rig_start_display FOLDER [SCREEN]: a private Xvfb (screen 1024x768x24 by
# default); sets RIG_DISPLAY and RIG_XVFB_PID; fails when it did not start
# (FOLDER/xvfb.log says why). -displayfd makes the server pick a free
# display number and write it to fd 3. -noreset: a server resets when its
# last client leaves, and a connection made during the reset fails; a
# short-lived client (xdpyinfo, xdotool) leaving just before dialcam
# connects would make dialcam's start fail at random.
rig_start_display() {
    local folder=$1 screen=${2:-1024x768x24} number
    Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset \
        3>"$folder/xvfb.display" >"$folder/xvfb.log" 2>&1 &
    RIG_XVFB_PID=$!
    for _ in $(seq 150); do
        grep -q . "$folder/xvfb.display" 2>/dev/null && break
        rig_process_ended "$RIG_XVFB_PID" && break
        sleep 0.1
    done
    number=$(head -n 1 "$folder/xvfb.display" 2>/dev/null)
    [[ $number =~ ^[0-9]+$ ]] || return 1
    RIG_DISPLAY=:$number
}

# rig_use_display FOLDER: the display in DISPLAY when an X server answers
# there, a private Xvfb otherwise (RIG_XVFB_PID then set). Sets RIG_DISPLAY.
rig_use_display() {
    RIG_XVFB_PID=""
    if [[ -n ${DISPLAY:-} ]] && xdpyinfo >/dev/null 2>&1; then
        RIG_DISPLAY=$DISPLAY
        return 0
    fi
    rig_start_display "$1"
}

# rig_start_simulator SIMULATOR FOLDER DEVICES [OPTIONS...]: ssm-ecu-sim
# with its link at DEVICES/COM2, its log of requests in FOLDER/sim.log, its
# output in FOLDER/sim.out and sim.err; returns once it is ready. Sets
# RIG_SIM_PID; fails when it did not get ready.
rig_start_simulator() {
    local simulator=$1 folder=$2 devices=$3
    shift 3
    "$simulator" --link "$devices/COM2" --log "$folder/sim.log" "$@" >"$folder/sim.out" 2>"$folder/sim.err" &
    RIG_SIM_PID=$!
    for _ in $(seq 100); do
        grep -q ready "$folder/sim.out" 2>/dev/null && return 0
        rig_process_ended "$RIG_SIM_PID" && return 1
        sleep 0.1
    done
    grep -q ready "$folder/sim.out"
}

# Run as a command: one rig_ function, then what it set, one per line.
if [[ ${BASH_SOURCE[0]} == "$0" ]]; then
    set -uo pipefail
    case ${1:-} in
        rig_make_clip | rig_start_display | rig_start_simulator) ;;
        *) echo "usage: bash scripts/lib/rig.sh rig_make_clip|rig_start_display|rig_start_simulator ARGS..." >&2
           exit 2 ;;
    esac
    "$@" || exit 1
    [[ -z ${RIG_DISPLAY:-} ]] || echo "display $RIG_DISPLAY $RIG_XVFB_PID"
    [[ -z ${RIG_SIM_PID:-} ]] || echo "simulator $RIG_SIM_PID"
fi
