#!/usr/bin/env python3
"""Runs dialcam's benchmarks side by side and prints the table of figures.

Usage: run_bench.py BUILD_DIR [--readme FILE] [--repeats N] [--window S] [--ecu-kinds-only] [--gps-only]
                    [--light-frames-only]

BUILD_DIR is a release build with -DDIALCAM_BENCH=ON. Everything runs under
a private Xvfb display, against ssm-ecu-sim on pseudo-terminals and stand-in
cameras (MJPG clips made here with ffmpeg). With --readme, the table, the
command, the machine and the date replace the block between the markers
"<!-- bench-table-start -->" and "<!-- bench-table-end -->" in FILE.
With --gps-only, only the GPS's cost: the program with and without a GPS
(gpsfake replaying laps from gps-track) side by side; its row is printed.
With --light-frames-only, only the lighter frames' figures, into the block
between "<!-- light-frames-start -->" and "<!-- light-frames-end -->".
"""
import argparse
import datetime
import json
import os
import platform
import re
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

CLOCK_TICKS = os.sysconf("SC_CLK_TCK")
RIG_LIBRARY = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "scripts", "lib", "rig.sh")
# The poller's cycle: the engine-speed high byte on even cycles, engine
# speed, road speed and boost on every cycle, the two temperatures on every
# 30th cycle; each read waits 75 ms for the ECU's answer.
READ_WAIT_MS = 75.0
RPM_HIGH, RPM_LOW, SPEED = 0x0E, 0x0F, 0x10
FIXED_VALUES = ["--set", "0x0E=10", "--set", "0x0F=40", "--set", "0x24=150",
                "--set", "0x08=120", "--set", "0x12=70"]
STEP_PERIOD_MS = 613  # not a multiple of a frame interval or a poll cycle
# The two kinds of ECU link side by side: each channel's byte (engine speed:
# its low byte), the simulator paced as a 4800 baud line with a short
# answer delay, and what a byte takes on that line (start, 8 data, stop bit).
CHANNEL_ADDRESSES = [("rpm", 0x0F), ("speed", 0x10), ("boost", 0x24), ("coolant", 0x08), ("intake air", 0x12)]
KINDS_ANSWER_DELAY_MS = 5
BYTE_MS_4800 = 10 * 1000.0 / 4800
KINDS_SECONDS = 25
# The ELM327 kind against elm327-sim, one car after the other: the
# simulator's adapter sends at 38400 baud, and its cars answer as real ones
# do from the request to the first byte of the answer: the CAN car and the
# clone in 10 to 30 ms, the K-line car (ISO 9141-2) in 80 to 120 ms. The
# barometric pressure is the car's 101 kPa, so boost reads 0.
ELM327_CARS = [("CAN car", ["--personality", "can"]), ("K-line car", ["--personality", "kline"]),
               ("clone", ["--personality", "clone"])]
ELM327_ANSWER_MS = {"CAN car": "10-30", "K-line car": "80-120", "clone": "10-30"}
ELM327_SECONDS = 20
# The GPS's cost: laps of a stadium of about 550 m, long enough for any
# window, with a sector line so that every line of the lap box is drawn.
GPS_TRACK_OPTIONS = ["--radius", "40", "--straight", "150", "--speed", "120", "--bend-speed", "80",
                     "--start-offset", "20", "--laps", "60", "--sector", "0.5", "--min-lap", "10"]


def log(message):
    print(message, file=sys.stderr, flush=True)


class Bench:
    def __init__(self, build, root, window_s, nice):
        self.nice = nice
        self.build = build
        self.root = root
        self.window_s = window_s
        self.testbed = os.path.join(build, "tools/testbed/dialcam-testbed")
        self.benchbed = os.path.join(build, "bench/dialcam-benchbed")
        self.allocbed = os.path.join(build, "bench/dialcam-allocbed")
        self.reference = os.path.join(build, "bench/dialcam-reference")
        self.simulator = os.path.join(build, "tools/ssm-ecu-sim/ssm-ecu-sim")
        self.elm327_simulator = os.path.join(build, "tools/elm327-sim/elm327-sim")
        self.frame_bench = os.path.join(build, "bench/dialcam-frame-bench")
        self.quality = os.path.join(build, "bench/dialcam-recording-quality")
        self.children = []
        self.foreign_pids = []  # started through scripts/lib/rig.sh
        self.display = None
        self.counter = 0

    # -- processes -------------------------------------------------------
    def raise_priority(self):
        if self.nice:
            os.nice(self.nice)

    def spawn(self, argv, cwd, name, env=None, new_group=False):
        environment = dict(os.environ)
        environment.update(env or {})
        out = open(os.path.join(cwd, name + ".out"), "wb")
        err = open(os.path.join(cwd, name + ".err"), "wb")
        process = subprocess.Popen(argv, cwd=cwd, stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                   env=environment, preexec_fn=self.raise_priority, start_new_session=new_group)
        process.outPath = out.name
        process.errPath = err.name
        self.children.append(process)
        return process

    def stop_all(self):
        for process in self.children:
            if process.poll() is None:
                process.terminate()
        deadline = time.monotonic() + 10
        for process in self.children:
            try:
                process.wait(max(0.1, deadline - time.monotonic()))
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
        self.stop_foreign(deadline)

    def stop_foreign(self, deadline):
        """The rig library's processes are not children of this one: they are
        signalled by id and watched until they are gone."""
        for pid in self.foreign_pids:
            signal_process(pid, signal.SIGTERM)
        for pid in self.foreign_pids:
            while process_exists(pid) and time.monotonic() < deadline:
                time.sleep(0.05)
            if process_exists(pid):
                signal_process(pid, signal.SIGKILL)
        self.foreign_pids = []

    def rig_library(self, *arguments):
        """Runs one function of scripts/lib/rig.sh, the set-up the demo and the
        soak run share; returns what it printed as {"display": [...], ...}.
        The processes it starts are stopped with the rest."""
        result = subprocess.run(["bash", RIG_LIBRARY] + [str(a) for a in arguments], stdout=subprocess.PIPE,
                                preexec_fn=self.raise_priority, check=False)
        if result.returncode != 0:
            raise RuntimeError("%s failed" % arguments[0])
        printed = {}
        for line in result.stdout.decode().splitlines():
            words = line.split()
            printed[words[0]] = words[1:]
            self.foreign_pids.append(int(words[-1]))
        return printed

    def start_display(self):
        printed = self.rig_library("rig_start_display", self.root)
        self.display = printed["display"][0]
        runtime = os.path.join(self.root, "xdg")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        self.program_env = {"DISPLAY": self.display, "XDG_RUNTIME_DIR": runtime}

    # -- stand-in cameras and rigs ---------------------------------------
    def make_clip(self, name, source, frames):
        """Clips are kept in BUILD/bench-clips and made again only when their
        recipe changes."""
        folder = os.path.join(self.build, "bench-clips")
        os.makedirs(folder, exist_ok=True)
        recipe = "%s-%d" % (re.sub(r"[^A-Za-z0-9]+", "_", source), frames)
        path = os.path.join(folder, "%s-%s" % (recipe, name))
        if os.path.exists(path):
            return path
        self.rig_library("rig_make_clip", path + ".part", source, "-frames:v %d" % frames, 5)
        os.rename(path + ".part", path)
        return path

    def rig(self, clip, sim_options=None, simulator=None):
        """A device folder with the clip as video0 and, when sim_options is
        not None, a simulator at COM2 (ssm-ecu-sim unless another is named);
        and a working folder."""
        self.counter += 1
        folder = os.path.join(self.root, "rig%02d" % self.counter)
        devices = os.path.join(folder, "dev")
        work = os.path.join(folder, "work")
        os.makedirs(devices)
        os.makedirs(work)
        os.symlink(clip, os.path.join(devices, "video0"))
        rig = {"folder": folder, "devices": devices, "work": work, "simLog": os.path.join(folder, "sim.log")}
        if sim_options is not None:
            self.rig_library("rig_start_simulator", simulator or self.simulator, folder, devices, *sim_options)
        return rig

    def start(self, rig, argv, name):
        process = self.spawn(argv, rig["work"], name, self.program_env)
        process.rig = rig
        return process


def signal_process(pid, number):
    try:
        os.kill(pid, number)
    except ProcessLookupError:
        pass


def process_exists(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    return True


def wait_for_text(path, text, timeout_s):
    deadline = time.monotonic() + timeout_s
    while time.monotonic() < deadline:
        with open(path, "rb") as stream:
            if text.encode() in stream.read():
                return True
        time.sleep(0.01)
    return False


def wait_for_rate(process, timeout_s=30):
    """Waits for the rate line (a number with six decimals on a line of its
    own); returns (rate, monotonic time seen) or (None, None)."""
    pattern = re.compile(rb"^(\d+\.\d{6})$", re.M)
    deadline = time.monotonic() + timeout_s
    while True:
        with open(process.outPath, "rb") as stream:
            match = pattern.search(stream.read())
        if match:
            return float(match.group(1)), time.monotonic()
        if process.poll() is not None or time.monotonic() >= deadline:
            break
        time.sleep(0.005)
    return None, None


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as stream:
        fields = stream.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS


def end(process, timeout_s=20):
    process.send_signal(signal.SIGTERM)
    try:
        process.wait(timeout_s)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()
        raise RuntimeError("%s did not end on SIGTERM" % process.args[0])


def recorded_frames(work):
    output = subprocess.run(["ffprobe", "-v", "error", "-count_packets", "-select_streams", "v",
                             "-show_entries", "stream=nb_read_packets", "-of", "csv=p=0",
                             os.path.join(work, "capture.avi")], capture_output=True, text=True).stdout
    return int(output.strip() or 0)


def read_trace(path):
    events, summary = [], {}
    with open(path) as stream:
        for line in stream:
            if line.startswith("#"):
                parts = line[1:].split()
                summary[" ".join(parts[:-1])] = parts[-1]
                if parts[0] == "alloc" and len(parts) == 5:
                    summary["alloc " + parts[1]] = (int(parts[2]), int(parts[4]))
                continue
            time_us, kind, value = line.split()
            events.append((int(time_us), kind, int(value)))
    return events, summary


def writes_after_reopen(events):
    opens = [i for i, event in enumerate(events) if event[1] == "O"]
    if len(opens) < 2:
        return []
    return [event for event in events[opens[1]:] if event[1] == "W"]


def spread(values, digits=2):
    if len(values) == 1:
        return "%.*f" % (digits, values[0])
    return "%.*f (%.*f–%.*f)" % (digits, statistics.median(values), digits, min(values), digits, max(values))


# -- measurements --------------------------------------------------------
# The unthrottled clip must outlast the five seconds before the rate line at
# the fastest rate measured: the encode-only ceiling passes 800 frames/s on
# a quiet machine, and dialcam comes near it.
THROUGHPUT_CLIP_FRAMES = 12000
CEILING_OPTIONS = {"ceiling": ["--encode-only"], "ceiling-own": ["--encode-only", "--own-writer"]}


def measure_throughput(bench, clip, repeats):
    """dialcam, the reference loop and the encode-only ceiling through
    OpenCV's writer and through dialcam's, one after the other, `repeats`
    times; each prints its rate after 5 s."""
    rates = {"dialcam": [], "reference": [], "ceiling": [], "ceiling-own": []}
    for round_number in range(repeats):
        for kind in ("reference", "dialcam", "ceiling", "ceiling-own"):
            if kind == "dialcam":
                rig = bench.rig(clip, [])
                process = bench.start(rig, [bench.testbed, rig["devices"]], kind)
            else:
                rig = bench.rig(clip)
                extra = CEILING_OPTIONS.get(kind, [])
                process = bench.start(rig, [bench.reference, rig["devices"]] + extra, kind)
            rate, _ = wait_for_rate(process)
            end(process)
            if rate is None:
                raise RuntimeError("%s printed no rate (see %s)" % (kind, process.errPath))
            rates[kind].append(rate)
            log("  throughput round %d %s: %.1f frames/s" % (round_number + 1, kind, rate))
    ratios = [d / r for d, r in zip(rates["dialcam"], rates["reference"])]
    shares = [d / c for d, c in zip(rates["dialcam"], rates["ceiling-own"])]
    writer_ratios = [o / c for o, c in zip(rates["ceiling-own"], rates["ceiling"])]
    return rates, ratios, shares, writer_ratios


def measure_camera_pace(bench, clip30, window_s):
    """The program and the reference loop at 30 frames/s side by side for
    window_s seconds."""
    runs = {}
    rig = bench.rig(clip30, [])
    runs["dialcam"] = bench.start(rig, [bench.testbed, rig["devices"]], "dialcam")
    rig = bench.rig(clip30)
    runs["reference"] = bench.start(rig, [bench.reference, rig["devices"]], "reference")
    return measure_windows(runs, window_s)


def measure_sync_cost(bench, clip30, window_s):
    """The bench build at 30 frames/s with and without the recording's disk
    flushes, side by side, both with their trace."""
    runs = {}
    for name, extra in (("sync-on", []), ("sync-off", ["--no-sync"])):
        rig = bench.rig(clip30, [])
        trace = os.path.join(rig["folder"], "trace")
        runs[name] = bench.start(rig, [bench.benchbed, rig["devices"], "--trace", trace] + extra, name)
    return measure_windows(runs, window_s)


class Gpsd:
    """gpsd through gpsfake, replaying laps written by gps-track, and the
    configuration that points dialcam at it."""

    def __init__(self, bench):
        folder = os.path.join(bench.root, "gps")
        os.makedirs(folder)
        log_path = os.path.join(folder, "laps.nmea")
        truth = subprocess.run([os.path.join(bench.build, "tools/gps-track/gps-track")] + GPS_TRACK_OPTIONS +
                               [log_path], stdout=subprocess.PIPE, check=True).stdout.decode()
        lines = {}
        for line in truth.splitlines():
            words = line.split()
            if words[0] == "line":
                lines[int(words[1])] = "[[%s, %s], [%s, %s]]" % tuple(words[2:6])
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            self.port = probe.getsockname()[1]
        # In a process group of its own: gpsfake's gpsd ends with it.
        self.process = bench.spawn(["gpsfake", "-n", "-1", "-q", "-P", str(self.port), "-c", "0.05", log_path],
                                   folder, "gpsfake", new_group=True)
        deadline = time.monotonic() + 20
        while not port_answers(self.port):
            if self.process.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError("gpsfake did not start (see %s)" % self.process.errPath)
            time.sleep(0.1)
        self.config = os.path.join(folder, "dialcam.toml")
        with open(self.config, "w") as stream:
            stream.write("[gps]\nserver = \"127.0.0.1:%d\"\n\n[track]\nstart_finish = %s\nsectors = [ %s ]\n"
                         "min_lap_s = 10.0\n" % (self.port, lines[0], lines[1]))

    def stop(self):
        if self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGTERM)
            self.process.wait(10)
        remove_gpsd_segments(self.port)


def port_answers(port):
    with socket.socket() as probe:
        return probe.connect_ex(("127.0.0.1", port)) == 0


def remove_gpsd_segments(port):
    """gpsd leaves SysV shared memory behind: its export segment (gpsfake
    keys it by the port) and the NTP segments every gpsd shares, removed
    once nothing is attached to them."""
    listing = subprocess.run(["ipcs", "-m"], stdout=subprocess.PIPE, check=False).stdout.decode()
    export_key = "0x4770%04x" % port
    for line in listing.splitlines():
        words = line.split()
        if len(words) >= 6 and (words[0] == export_key or (words[0].startswith("0x4e5450") and words[5] == "0")):
            subprocess.run(["ipcrm", "-m", words[1]], check=False)


def measure_gps_cost(bench, clip30, window_s):
    """The program at 30 frames/s with and without a GPS (its worker, the
    lap timing, the lap box and the CSV's GPS columns), side by side."""
    gpsd = Gpsd(bench)
    try:
        runs = {}
        for name, extra in (("gps-on", ["--config", gpsd.config]), ("gps-off", [])):
            rig = bench.rig(clip30, [])
            runs[name] = bench.start(rig, [bench.testbed, rig["devices"]] + extra, name)
        results = measure_windows(runs, window_s)
        with open(runs["gps-on"].outPath, errors="replace") as stream:
            out = stream.read()
        results["gps-on"]["laps"] = out.count("LAP ")
        results["gps-on"]["errors"] = out.count("ERROR")
        results["gps-on"]["fixRows"] = rows_with_fix(os.path.join(runs["gps-on"].rig["work"], "capture.csv"))
        return results
    finally:
        gpsd.stop()


def rows_with_fix(csv_path):
    """Rows of a telemetry file with a 3D or 2D fix."""
    with open(csv_path, newline="") as stream:
        lines = stream.read().split("\r\n")
    column = lines[0].split(",").index("gps_fix")
    return sum(1 for line in lines[1:] if line and line.split(",")[column] in ("2", "3"))


def gps_row(g):
    on, off = g["gps-on"], g["gps-off"]
    return ("GPS on (worker, lap timing, lap box, CSV columns), 30 frames/s",
            "CPU per frame on %.2f ms / off %.2f ms = %.3f (a fix in %d of %d rows, %d laps timed, %d ERROR lines)" % (
                on["cpuPerFrameMs"], off["cpuPerFrameMs"], on["cpuPerFrameMs"] / off["cpuPerFrameMs"], on["fixRows"],
                on["frames"], on["laps"], on["errors"]), "", "reported", "—")


def measure_queued(bench, clip30, clip60, window_s):
    """The bench build with the V4L2-like stand-in (--queued-camera) at 30
    and 60 frames/s side by side, with their traces."""
    runs = {}
    for name, clip in (("queued30", clip30), ("queued60", clip60)):
        rig = bench.rig(clip, [])
        trace = os.path.join(rig["folder"], "trace")
        runs[name] = bench.start(rig, [bench.benchbed, rig["devices"], "--queued-camera", "--trace", trace], name)
    return measure_windows(runs, window_s)


def measure_windows(runs, window_s):
    """From each program's rate line, window_s seconds of CPU time; then the
    program is ended and its recorded frames counted."""
    results = {}
    deadline = time.monotonic() + 60
    while len(results) < len(runs):
        for name, process in runs.items():
            if name in results:
                continue
            rate, seen = wait_for_rate(process, 0)
            if rate is not None:
                results[name] = {"rate": rate, "t0": seen, "cpu0": cpu_seconds(process.pid), "rig": process.rig}
            elif process.poll() is not None or time.monotonic() > deadline:
                with open(process.errPath, errors="replace") as stream:
                    tail = stream.read()[-2000:]
                raise RuntimeError("%s printed no rate (exit %s); its standard error ends:\n%s" % (
                    name, process.poll(), tail))
        time.sleep(0.005)
    for name, process in runs.items():
        wait = results[name]["t0"] + window_s - time.monotonic()
        if wait > 0:
            time.sleep(wait)
        results[name]["cpu1"] = cpu_seconds(process.pid)
        results[name]["t1"] = time.monotonic()
        end(process)
        results[name]["frames"] = recorded_frames(process.rig["work"])
        cpu = results[name]["cpu1"] - results[name]["cpu0"]
        results[name]["cpuPerFrameMs"] = 1000.0 * cpu / max(1, results[name]["frames"])
        log("  %s: %d frames recorded, %.2f ms CPU per frame" % (name, results[name]["frames"],
                                                                results[name]["cpuPerFrameMs"]))
    return results


def dropped_frames(trace_path, fps, recorded):
    """A camera delivers a frame every 1/fps s whether or not the program is
    ready; the stand-in file only delivers when asked (and never in a burst
    to catch up), so the frames a camera would have delivered over the
    recording are counted from its span, against the frames recorded."""
    events, summary = read_trace(trace_path)
    writes = writes_after_reopen(events)
    if len(writes) < 2:
        return None
    opens = [i for i, event in enumerate(events) if event[1] == "O"]
    reads = [event[0] for event in events[opens[1]:] if event[1] == "C"]
    gaps = sorted((reads[i + 1] - reads[i]) / 1000.0 for i in range(len(reads) - 1))
    interval_us = 1e6 / fps
    delivered = int(round((writes[-1][0] - writes[0][0]) / interval_us)) + 1
    return {"delivered": delivered, "recorded": len(writes), "probed": recorded, "standInReads": len(reads),
            "dropped": delivered - len(writes), "medianGapMs": statistics.median(gaps),
            "p99GapMs": gaps[int(len(gaps) * 0.99)], "maxGapMs": gaps[-1], "summary": summary}


def queued_lost_frames(trace_path, recorded):
    """With the V4L2-like stand-in the camera runs on its own clock and
    counts the frames it drops because all four buffers are full; the trace
    has the count (D) whenever it grows. Lost over the recording: the count
    at the end minus the count when the recording was started anew, plus
    frames read but not written."""
    events, summary = read_trace(trace_path)
    opens = [i for i, event in enumerate(events) if event[1] == "O"]
    if len(opens) < 2:
        return None
    before = [event[2] for event in events[:opens[1]] if event[1] == "D"]
    after = [event[2] for event in events[opens[1]:] if event[1] == "D"]
    dropped = (after[-1] if after else (before[-1] if before else 0)) - (before[-1] if before else 0)
    reads = [event[0] for event in events[opens[1]:] if event[1] == "C"]
    writes = writes_after_reopen(events)
    gaps = sorted((reads[i + 1] - reads[i]) / 1000.0 for i in range(len(reads) - 1))
    unwritten = max(0, len(reads) - len(writes) - 1)  # the last read may come after the last write
    lost = dropped + unwritten
    delivered = len(reads) + dropped
    return {"lost": lost, "dropped": dropped, "delivered": delivered, "recorded": len(writes), "probed": recorded,
            "share": lost / max(1, delivered), "medianGapMs": statistics.median(gaps) if gaps else 0.0,
            "p99GapMs": gaps[int(len(gaps) * 0.99)] if gaps else 0.0, "maxGapMs": gaps[-1] if gaps else 0.0,
            "summary": summary}


def reference_lost_frames(run, fps):
    """The reference loop has no trace: the frames a camera delivers from
    its rate line to the stop signal, against the frames in its capture.avi
    (about: the rate line is seen a few milliseconds late, and a frame may be
    on its way at the signal)."""
    delivered = int(round((run["t1"] - run["t0"]) * fps))
    return {"lost": max(0, delivered - run["frames"]), "delivered": delivered}


def poll_cadence(trace_path, cycles=100):
    """Mean time of `cycles` poll cycles, from the poller's own ECU reads in
    a bench trace, over the sum of their 75 ms waits."""
    events, _ = read_trace(trace_path)
    requests = [(event[0] / 1000.0, event[2]) for event in events if event[1] == "R"]
    starts = []
    for index, (when, address) in enumerate(requests):
        if address == RPM_HIGH or (address == RPM_LOW and (index == 0 or requests[index - 1][1] != RPM_HIGH)):
            starts.append(index)
    cycles = min(cycles, len(starts) - 1)
    if cycles < 1:
        return None
    first, last = starts[0], starts[cycles]
    mean_cycle_ms = (requests[last][0] - requests[first][0]) / cycles
    reads = last - first
    gaps = sorted(requests[i + 1][0] - requests[i][0] for i in range(first, last))
    return {"cycles": cycles, "meanCycleMs": mean_cycle_ms, "waitsMs": READ_WAIT_MS * reads / cycles,
            "ratio": mean_cycle_ms * cycles / (READ_WAIT_MS * reads),
            "medianReadMs": statistics.median(gaps), "maxReadMs": gaps[-1]}


def measure_reading_to_screen(bench, black30, samples):
    """Road speed switches between 0 and 200 km/h every STEP_PERIOD_MS at
    the simulator, on CLOCK_MONOTONIC; the bench build's trace gives the
    time of each recorded frame and a hash of its speed dial."""
    step = "0x%02X=0,200,%d" % (SPEED, STEP_PERIOD_MS)
    rig = bench.rig(black30, FIXED_VALUES + ["--step", step])
    trace = os.path.join(rig["folder"], "trace")
    process = bench.start(rig, [bench.benchbed, rig["devices"], "--trace", trace], "latency")
    return process, rig, trace


def reading_to_screen_result(trace, sim_log, samples):
    events, _ = read_trace(trace)
    writes = writes_after_reopen(events)
    changes = [writes[i][0] for i in range(1, len(writes)) if writes[i][2] != writes[i - 1][2]]
    if not writes:
        return None
    period_us = STEP_PERIOD_MS * 1000
    first_switch = (writes[0][0] // period_us + 1) * period_us
    latencies = []
    switch = first_switch
    while len(latencies) < samples and switch < writes[-1][0]:
        later = [change for change in changes if change >= switch]
        if not later or later[0] - switch > period_us:
            break
        latencies.append((later[0] - switch) / 1000.0)
        switch += period_us
    cadence = poll_cadence(trace, 20)
    return {"latenciesMs": latencies, "cycleMs": cadence["meanCycleMs"] if cadence else None}


def measure_link_kinds(bench, black30):
    """Both kinds of ECU link at the same time, each against its own
    simulator paced at 4800 baud with a short answer delay, road speed
    switching as for the reading-to-screen figure."""
    step = "0x%02X=0,200,%d" % (SPEED, STEP_PERIOD_MS)
    results = {}
    # The two kinds side by side, then the batched kind with every channel in
    # every cycle alone: a third program beside them would share the two
    # cores and slow their cycles.
    for group in ((("ssm", []), ("ssm-batched", ["--batched"])),
                  (("ssm-batched, every channel every cycle", ["--batched", "--every-cycle"]),)):
        runs = {}
        for kind, extra in group:
            rig = bench.rig(black30, FIXED_VALUES + ["--step", step, "--pace-4800", "--delay",
                                                     str(KINDS_ANSWER_DELAY_MS)])
            trace = os.path.join(rig["folder"], "trace")
            runs[kind] = (bench.start(rig, [bench.benchbed, rig["devices"], "--trace", trace] + extra, kind), trace)
        for kind, (process, _) in runs.items():
            if wait_for_rate(process)[0] is None:
                raise RuntimeError("%s printed no rate (see %s)" % (kind, process.errPath))
        time.sleep(KINDS_SECONDS)
        for kind, (process, trace) in runs.items():
            end(process)
            results[kind] = link_kind_result(trace, kind.startswith("ssm-batched"))
    return results


def cycle_starts(calls, batched):
    """Indexes of the read calls that begin a poll cycle: every call of the
    batched kind; for the SSM kind, the engine-speed high byte, or its low
    byte when no high byte came just before."""
    if batched:
        return list(range(len(calls)))
    starts = []
    for index, (_, addresses, _) in enumerate(calls):
        if addresses[0] == RPM_HIGH or (addresses[0] == RPM_LOW and (index == 0 or calls[index - 1][1][0] != RPM_HIGH)):
            starts.append(index)
    return starts


def link_kind_result(trace, batched):
    events, _ = read_trace(trace)
    calls = []  # (time ms, addresses asked, addresses read good)
    for time_us, kind, value in events:
        if kind == "B":
            calls.append((time_us / 1000.0, [], []))
        elif kind == "R" and calls:
            calls[-1][1].append(value)
        elif kind == "G" and calls:
            calls[-1][2].append(value)
    # From the recording's restart on: past start-up and the rate measurement.
    opens = [event[0] / 1000.0 for event in events if event[1] == "O"]
    since = opens[1] if len(opens) > 1 else calls[0][0]
    calls = [call for call in calls if call[0] >= since]
    starts = cycle_starts(calls, batched)
    first, last = starts[0], starts[-1]
    span_s = (calls[last][0] - calls[first][0]) / 1000.0
    cycles = len(starts) - 1
    window = calls[first:last]
    per_second = {name: sum(call[2].count(address) for call in window) / span_s for name, address in CHANNEL_ADDRESSES}

    def wire_bytes(count):  # a request and its reply; the echo is the request's own bytes on the line
        return (7 + 3 * count) + (6 + count)
    wire_ms = sum(wire_bytes(len(call[1])) for call in window) * BYTE_MS_4800 / cycles
    mean_cycle_ms = span_s * 1000.0 / cycles
    latency = reading_to_screen_result(trace, None, 20)
    return {"readingsPerSecond": per_second, "cycles": cycles, "meanCycleMs": mean_cycle_ms, "wireMs": wire_ms,
            "latenciesMs": latency["latenciesMs"] if latency else []}


def link_kinds_rows(k):
    rows = []
    ssm, batched = k["ssm"], k["ssm-batched"]
    text = lambda r: ", ".join("%s %.1f" % (name, r["readingsPerSecond"][name]) for name, _ in CHANNEL_ADDRESSES)
    # With the default cadence the temperatures are read every tenth cycle
    # (about once a second at ten cycles a second); the target applies to
    # the channels read every cycle, and to all five in the row below.
    every_cycle = [batched["readingsPerSecond"][name] for name in ("rpm", "speed", "boost")]
    rows.append(("ECU readings per second per channel, 4800 baud, answer delay %d ms" % KINDS_ANSWER_DELAY_MS,
                 "ssm-batched: " + text(batched), "ssm: " + text(ssm),
                 "≥ 8 for rpm, speed, boost (ssm-batched); the temperatures every tenth cycle, their default cadence",
                 verdict(min(every_cycle) >= 8.0)))
    # The same line with the temperatures in every cycle too: what the
    # batched link carries when every channel is asked for each time.
    full = k["ssm-batched, every channel every cycle"]
    rows.append(("the same, every channel read in every cycle (the temperatures too)",
                 "ssm-batched: " + text(full) + "; cycle %.1f ms" % full["meanCycleMs"], "",
                 "≥ 8 for each of the five (ssm-batched)",
                 verdict(min(full["readingsPerSecond"].values()) >= 8.0)))
    ratio = batched["meanCycleMs"] / batched["wireMs"]
    rows.append(("ECU poll cycle against its bytes' time on a 4800 baud line",
                 "ssm-batched: %.1f ms over %.1f ms = %.3f (%d cycles)" % (
                     batched["meanCycleMs"], batched["wireMs"], ratio, batched["cycles"]),
                 "ssm: %.1f ms over %.1f ms = %.3f (%d cycles)" % (
                     ssm["meanCycleMs"], ssm["wireMs"], ssm["meanCycleMs"] / ssm["wireMs"], ssm["cycles"]),
                 "≤ 1.15 (ssm-batched)", verdict(ratio <= 1.15)))
    for name, r in (("ssm-batched", batched), ("ssm", ssm)):
        lat = r["latenciesMs"]
        if not lat:
            continue
        bound = r["meanCycleMs"] + 2 * 1000.0 / 30
        rows.append(("reading to screen, %s, %d samples" % (name, len(lat)),
                     "max %.0f ms, median %.0f" % (max(lat), statistics.median(lat)),
                     "bound %.0f ms (cycle %.0f + 2 frames)" % (bound, r["meanCycleMs"]),
                     "max ≤ one cycle + two frame intervals" + (" (ssm-batched)" if name == "ssm-batched" else ""),
                     verdict(max(lat) <= bound) if name == "ssm-batched" else "—"))
    return rows


def measure_elm327(bench, black30):
    """The ELM327 kind of ECU link on each simulated car in turn, with the
    car's realistic answer times (ELM327_CARS)."""
    results = {}
    for car, options in ELM327_CARS:
        rig = bench.rig(black30, options, bench.elm327_simulator)
        trace = os.path.join(rig["folder"], "trace")
        process = bench.start(rig, [bench.benchbed, rig["devices"], "--trace", trace, "--elm327"], "elm327")
        if wait_for_rate(process, 60)[0] is None:
            raise RuntimeError("%s printed no rate (see %s)" % (car, process.errPath))
        time.sleep(ELM327_SECONDS)
        end(process)
        result = link_kind_result(trace, True)
        with open(process.outPath) as stream:
            result["found"] = next((line.strip() for line in stream if " baud, protocol " in line), "")
        results[car] = result
    return results


def elm327_rows(e):
    rows = []
    for car, _ in ELM327_CARS:
        r = e[car]
        rates = ", ".join("%s %.1f" % (name, r["readingsPerSecond"][name]) for name, _ in CHANNEL_ADDRESSES)
        if car == "CAN car":
            fast = [r["readingsPerSecond"][name] for name in ("rpm", "speed", "boost")]
            target, ok = "≥ 10 for rpm, speed, boost", verdict(min(fast) >= 10.0)
        else:
            target, ok = "reported", "—"
        rows.append(("ELM327 readings per second per channel, %s (answers in %s ms, 38400 baud)" % (
            car, ELM327_ANSWER_MS[car]), rates, "poll cycle %.0f ms (%d cycles); %s" % (
                r["meanCycleMs"], r["cycles"], r["found"]), target, ok))
    return rows


def measure_allocations(bench, clip30, seconds):
    rig = bench.rig(clip30, [])
    process = bench.start(rig, [bench.allocbed, rig["devices"]], "allocations")
    return process, seconds


def allocation_result(process):
    _, summary = read_trace(process.errPath)
    writes = int(summary.get("alloc-window-writes", "0"))
    result = {"writes": writes, "perFrame": {}, "imageSizedPerFrame": {}, "ownSites": []}
    for scope in ("own", "camera", "encoder", "window", "dials", "foreign"):
        count, image_sized = summary.get("alloc " + scope, (0, 0))
        result["perFrame"][scope] = count / max(1, writes)
        result["imageSizedPerFrame"][scope] = image_sized / max(1, writes)
    with open(process.errPath) as stream:
        for line in stream:
            if line.startswith("# alloc-own-site"):
                result["ownSites"].append(line.split()[2:])
    return result


def measure_dial_cost(bench, only=None):
    selection = ["--benchmark_filter=%s" % only] if only else []
    output = subprocess.run([bench.frame_bench, "--benchmark_format=json", "--benchmark_repetitions=5"] + selection + [
                             "--benchmark_report_aggregates_only=true"], capture_output=True, text=True,
                            check=True).stdout
    figures = {}
    for entry in json.loads(output)["benchmarks"]:
        if entry.get("aggregate_name") == "median":
            figures[entry["run_name"]] = {"cpuUs": entry["cpu_time"], "realUs": entry["real_time"]}
    return figures


def measure_recording_quality(bench):
    """PSNR of a recorded test pattern against its source and bytes per
    frame, through OpenCV's writer and through dialcam's."""
    output = subprocess.run([bench.quality, "120"], capture_output=True, text=True, check=True).stdout
    writers = {}
    for line in output.splitlines():
        fields = line.split()
        if len(fields) == 8 and fields[0] == "writer":
            writers[fields[1]] = {"psnrMean": float(fields[3]), "psnrMin": float(fields[5]),
                                  "bytesPerFrame": int(fields[7])}
    return writers


# -- table ---------------------------------------------------------------
def machine_facts():
    model = "unknown"
    with open("/proc/cpuinfo") as stream:
        for line in stream:
            if line.startswith("model name"):
                model = line.split(":", 1)[1].strip()
                break
    return {"cores": os.cpu_count(), "model": model, "kernel": platform.release(),
            "date": datetime.datetime.now().strftime("%Y-%m-%d %H:%M"),
            "load": "%.2f %.2f %.2f" % os.getloadavg()}


def verdict(ok):
    return "met" if ok else "**missed**"


READ_WAIT_BOUND_MS = READ_WAIT_MS  # the protocol's wait for one answer
QUIET_LOAD = 1.5                   # load average below which the machine counts as quiet


def lost_text(d):
    return "%d of %d (%.2f %%; camera reads %.2f ms apart (median), p99 %.1f ms, max %.0f ms)" % (
        d["lost"], d["delivered"], 100.0 * d["lost"] / max(1, d["delivered"]), d["medianGapMs"], d["p99GapMs"],
        d["maxGapMs"])


def build_table(f):
    """The figures side by side: dialcam, the plain sequential loop
    (reference) and the target, with a verdict."""
    rows = []
    p = f["pace"]
    cpu_ratio = p["dialcam"]["cpuPerFrameMs"] / p["reference"]["cpuPerFrameMs"]
    rows.append(("CPU per frame, 30 frames/s camera, %d s" % f["window"],
                 "%.2f ms" % p["dialcam"]["cpuPerFrameMs"],
                 "%.2f ms (%.2f ×)" % (p["reference"]["cpuPerFrameMs"], cpu_ratio),
                 "≤ 1.0 × the plain loop", verdict(cpu_ratio <= 1.0)))
    reference_lost = f["referenceLost"]
    for fps in (30, 60):
        strict, queued = f["drops"][fps], f["queued"][fps]
        strict["lost"] = strict["dropped"]
        limit = 0.0 if fps == 30 else 0.005
        target = "0 with the V4L2-like camera" if fps == 30 else "≤ 0.5 % with the V4L2-like camera"
        plain = "about %d of %d" % (reference_lost["lost"], reference_lost["delivered"]) if fps == 30 else ""
        rows.append(("frames lost, %d frames/s, %d s, V4L2-like camera (4 buffers)" % (fps, f["window"]),
                     lost_text(queued) + "; the camera dropped %d" % queued["dropped"], "", target,
                     verdict(queued["lost"] <= limit * queued["delivered"])))
        rows.append(("frames lost, %d frames/s, %d s, strict camera (no buffer)" % (fps, f["window"]),
                     lost_text(strict), plain, "reported", "—"))
    t = f["throughput"]
    ratio = statistics.median(t["ratios"])
    rows.append(("throughput, unthrottled camera", "%s frames/s" % spread(t["rates"]["dialcam"], 1),
                 "%s (%s ×)" % (spread(t["rates"]["reference"], 1), spread(t["ratios"])),
                 "≥ 1.6 × the plain loop", verdict(ratio >= 1.6)))
    writer_ratio = statistics.median(t["writerRatios"])
    rows.append(("encode-only ceiling", "%s frames/s (%s × OpenCV's writer in this run)" % (
                     spread(t["rates"]["ceiling-own"], 1), spread(t["writerRatios"])),
                 "OpenCV's writer: %s" % spread(t["rates"]["ceiling"], 1),
                 "≥ 2 × the writer before (OpenCV's)", verdict(writer_ratio >= 2.0)))
    rows.append(("share of the ceiling", "%s" % spread(t["shares"]), "", "reported", "—"))
    r = f["latency"]
    lat = r["latenciesMs"]
    bound = r["cycleMs"] + 2 * 1000.0 / 30 + READ_WAIT_BOUND_MS
    rows.append(("reading to screen, %d samples" % len(lat),
                 "max %.0f ms (mean %.0f, median %.0f)" % (max(lat), statistics.mean(lat), statistics.median(lat)),
                 "bound %.0f ms (cycle %.0f + 2 frames + %.0f)" % (bound, r["cycleMs"], READ_WAIT_BOUND_MS),
                 "max ≤ one poll cycle + two frame intervals + the 75 ms wait",
                 verdict(max(lat) <= bound)))
    c = f["cadence"]
    rows.append(("poll cadence, %d cycles" % c["cycles"],
                 "%.4f (mean cycle %.1f ms over %.1f ms of waits; read to read: median %.2f ms, max %.1f ms)" % (
                     c["ratio"], c["meanCycleMs"], c["waitsMs"], c["medianReadMs"], c["maxReadMs"]),
                 "", "≤ 1.03", verdict(c["ratio"] <= 1.03)))
    dials = f["dials"]["BM_dialRow/5"]["cpuUs"]
    plain = f["dials"]["BM_fiveDials"]["cpuUs"]
    rows.append(("dial cost, five dials from prepared faces",
                 "%.0f µs CPU = %.1f %% of a 33.3 ms frame" % (dials, 100.0 * dials / 33333.0),
                 "five drawGauge calls: %.0f µs" % plain, "≤ 300 µs", verdict(dials <= 300.0)))
    record = f["dials"]
    own_name, library_name = "BM_recordFrameOwnWriter/process_time/real_time", "BM_recordFrame/0/process_time/real_time"
    if own_name in record and library_name in record:
        own, library = record[own_name]["cpuUs"], record[library_name]["cpuUs"]
        rows.append(("recording one frame, CPU", "%.0f µs" % own, "OpenCV's writer: %.0f µs (%.2f ×)" % (
            library, library / own), "reported", "—"))
    q = f["quality"]
    if "dialcam" in q and "opencv-ffmpeg" in q:
        own, library = q["dialcam"], q["opencv-ffmpeg"]
        rows.append(("recording quality, testsrc2 with dials, PSNR against the source",
                     "%.2f dB mean, %.2f worst frame; %d bytes per frame" % (
                         own["psnrMean"], own["psnrMin"], own["bytesPerFrame"]),
                     "OpenCV's writer: %.2f dB mean, %.2f worst; %d bytes per frame" % (
                         library["psnrMean"], library["psnrMin"], library["bytesPerFrame"]),
                     "≥ OpenCV's writer", verdict(own["psnrMean"] >= library["psnrMean"])))
    a = f["allocations"]
    own = a["perFrame"]["own"]
    rows.append(("allocations per pass, dialcam's own code",
                 "%.2f (inside library calls: dials %.1f, camera %.1f, encoder %.1f, window %.1f; "
                 "image-sized: %.2f; over %d frames)" % (
                     own, a["perFrame"]["dials"], a["perFrame"]["camera"], a["perFrame"]["encoder"],
                     a["perFrame"]["window"], sum(a["imageSizedPerFrame"].values()), a["writes"]),
                 "", "0", verdict(own == 0)))
    s = f["sync"]
    sync_ratio = p["sync-on"]["cpuPerFrameMs"] / p["sync-off"]["cpuPerFrameMs"]
    rows.append(("disk flushes (sync worker), 30 frames/s",
                 "CPU per frame on %.2f ms / off %.2f ms = %.3f; the worker itself %.1f µs per frame" % (
                     p["sync-on"]["cpuPerFrameMs"], p["sync-off"]["cpuPerFrameMs"], sync_ratio,
                     s["workerUsPerFrame"]), "", "reported", "—"))
    if "kinds" in f:
        rows += link_kinds_rows(f["kinds"])
    if "elm327" in f:
        rows += elm327_rows(f["elm327"])
    if "gps" in f:
        rows.append(gps_row(f["gps"]))
    lines = ["| figure | dialcam | plain sequential loop | target | |", "|---|---|---|---|---|"]
    lines += ["| %s | %s | %s | %s | %s |" % row for row in rows]
    return "\n".join(lines)


def update_readme(path, block, name="bench-table"):
    with open(path) as stream:
        text = stream.read()
    start, finish = "<!-- %s-start -->" % name, "<!-- %s-end -->" % name
    if start in text and finish in text:
        text = text[:text.index(start) + len(start)] + "\n" + block + "\n" + text[text.index(finish):]
    else:
        text += "\n" + start + "\n" + block + "\n" + finish + "\n"
    with open(path, "w") as stream:
        stream.write(text)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--readme")
    parser.add_argument("--repeats", type=int, default=3)
    parser.add_argument("--window", type=int, default=60)
    parser.add_argument("--command", default="scripts/bench")
    parser.add_argument("--keep", action="store_true", help="keep the temporary folder")
    parser.add_argument("--light-frames-only", action="store_true",
                        help="only the dial drawing, CPU per frame with five and six dials, throughput against "
                             "the ceiling, frames lost with the strict camera and allocations, into their own table")
    parser.add_argument("--ecu-kinds-only", action="store_true",
                        help="only the two kinds of ECU link side by side, into their own table")
    parser.add_argument("--elm327-only", action="store_true",
                        help="only the ELM327 kind of ECU link on the three simulated cars, into its own table")
    parser.add_argument("--gps-only", action="store_true",
                        help="only the program with and without a GPS side by side; prints its row")
    parser.add_argument("--nice", type=int, default=-10 if os.geteuid() == 0 else 0,
                        help="niceness change for the measured programs and their display (default -10 as root)")
    options = parser.parse_args()

    root = tempfile.mkdtemp(prefix="dialcam-bench-")
    bench = Bench(os.path.abspath(options.build), root, options.window, options.nice)
    facts = {"window": options.window}
    machine = machine_facts()
    started = time.monotonic()
    if options.ecu_kinds_only:
        return ecu_kinds_only(bench, root, options, machine, started)
    if options.elm327_only:
        return elm327_only(bench, root, options, machine, started)
    if options.light_frames_only:
        return light_frames_only(bench, root, options, machine, started)
    if options.gps_only:
        return gps_only(bench, root, options)
    try:
        bench.start_display()
        log("making stand-in cameras in %s" % root)
        clip1000 = bench.make_clip("clip1000.avi", "testsrc2=size=640x480:rate=1000", THROUGHPUT_CLIP_FRAMES)
        length = (options.window + 15) * 30
        clip30 = bench.make_clip("clip30.avi", "testsrc2=size=640x480:rate=30", length)
        clip60 = bench.make_clip("clip60.avi", "testsrc2=size=640x480:rate=60", length * 2)
        black30 = bench.make_clip("black30.avi", "color=c=black:size=640x480:rate=30", 60 * 30)

        log("dial cost and recording cost (Google Benchmark), recording quality")
        facts["dials"] = measure_dial_cost(bench)
        facts["quality"] = measure_recording_quality(bench)

        log("throughput: %d rounds of reference, dialcam, encode-only ceilings (OpenCV's writer, dialcam's)"
            % options.repeats)
        rates, ratios, shares, writer_ratios = measure_throughput(bench, clip1000, options.repeats)
        facts["throughput"] = {"rates": rates, "ratios": ratios, "shares": shares, "writerRatios": writer_ratios}

        log("camera pace: dialcam and the reference loop at 30 frames/s for %d s" % options.window)
        pace = measure_camera_pace(bench, clip30, options.window)
        log("disk flushes: the bench build with and without them at 30 frames/s for %d s" % options.window)
        pace.update(measure_sync_cost(bench, clip30, options.window))
        facts["pace"] = pace
        facts["referenceLost"] = reference_lost_frames(pace["reference"], 30)
        sync_on = os.path.join(pace["sync-on"]["rig"]["folder"], "trace")
        sync_off = os.path.join(pace["sync-off"]["rig"]["folder"], "trace")
        facts["cadence"] = poll_cadence(sync_off)
        facts["drops"] = {30: dropped_frames(sync_on, 30, pace["sync-on"]["frames"])}
        _, summary = read_trace(sync_on)
        facts["sync"] = {"workerUsPerFrame": int(summary["sync-thread-cpu-us"]) /
                         max(1, int(summary["frames-written"]))}
        log("GPS: the program with and without it at 30 frames/s for %d s" % options.window)
        facts["gps"] = measure_gps_cost(bench, clip30, options.window)

        log("60 frames/s drops, reading to screen and allocations side by side")
        rig60 = bench.rig(clip60, [])
        trace60 = os.path.join(rig60["folder"], "trace")
        drops60 = bench.start(rig60, [bench.benchbed, rig60["devices"], "--trace", trace60], "drops60")
        latency, latency_rig, latency_trace = measure_reading_to_screen(bench, black30, 20)
        allocations, _ = measure_allocations(bench, clip30, 15)
        for process in (drops60, latency, allocations):
            if wait_for_rate(process)[0] is None:
                raise RuntimeError("%s printed no rate (see %s)" % (process.args[0], process.errPath))
        time.sleep(15)
        end(allocations)
        facts["allocations"] = allocation_result(allocations)
        time.sleep(max(0, (20 + 2) * STEP_PERIOD_MS / 1000.0 - 15))
        end(latency)
        facts["latency"] = reading_to_screen_result(latency_trace, latency_rig["simLog"], 20)
        log("the two kinds of ECU link side by side for %d s" % KINDS_SECONDS)
        facts["kinds"] = measure_link_kinds(bench, black30)
        log("the ELM327 kind on three simulated cars, %d s each" % ELM327_SECONDS)
        facts["elm327"] = measure_elm327(bench, black30)
        window60 = measure_windows({"drops60": drops60}, options.window)
        facts["drops"][60] = dropped_frames(trace60, 60, window60["drops60"]["frames"])

        log("V4L2-like stand-in: the bench build at 30 and 60 frames/s side by side for %d s" % options.window)
        queued = measure_queued(bench, clip30, clip60, options.window)
        facts["queued"] = {}
        for fps in (30, 60):
            run = queued["queued%d" % fps]
            facts["queued"][fps] = queued_lost_frames(os.path.join(run["rig"]["folder"], "trace"), run["frames"])
    finally:
        bench.stop_all()
        if options.keep:
            log("kept %s" % root)
        else:
            shutil.rmtree(root, ignore_errors=True)

    table = build_table(facts)
    machine["loadAfter"] = "%.2f %.2f %.2f" % os.getloadavg()
    loads = [float(machine["load"].split()[0]), float(machine["loadAfter"].split()[0])]
    if max(loads) < QUIET_LOAD:
        quiet = "A quiet moment: the 1-minute load average stayed below %.1f." % QUIET_LOAD
    else:
        quiet = ("**Not a quiet moment**: the 1-minute load average was %.2f before and %.2f after (quiet: below "
                 "%.1f); the figures include other work's interference." % (loads[0], loads[1], QUIET_LOAD))
    block = "\n".join([
        table, "", quiet, "",
        "Made by `%s` on %s: %d cores, %s, Linux %s; load average (1, 5, 15 min) %s before, %s after; "
        "the measured programs and their X server ran at niceness %+d; the whole run took %.0f s." % (
            options.command, machine["date"], machine["cores"], machine["model"], machine["kernel"],
            machine["load"], machine["loadAfter"], options.nice, time.monotonic() - started),
    ])
    print(block)
    with open(os.path.join(options.build, "bench-facts.json"), "w") as stream:
        json.dump(facts, stream, indent=1, default=str)
    if options.readme:
        update_readme(options.readme, block)
    return 0


# Six dials, two of them past their warning thresholds with the simulator's
# readings (4500 rpm, coolant and intake air), so that the red needles and
# texts are drawn too.
SIX_DIALS = """
[[dial]]
channel = "engine_speed_rpm"
low = 0.0
high = 9000.0
warn_above = 4000.0
[[dial]]
channel = "road_speed_kmh"
label = "mph"
unit = "mph"
low = 0.0
high = 160.0
[[dial]]
channel = "boost_bar"
low = -1.0
high = 2.0
[[dial]]
channel = "coolant_c"
label = "Coolant"
unit = "°F"
low = 100.0
high = 300.0
warn_above = 150.0
[[dial]]
channel = "intake_air_c"
low = -20.0
high = 80.0
warn_below = 60.0
[[dial]]
channel = "engine_speed_rpm"
label = "rpm"
low = 0.0
high = 9000.0
"""


def light_frames_only(bench, root, options, machine, started):
    """The figures of lighter frames, one run: the dials' drawing (Google
    Benchmark), throughput against the encode-only ceiling, CPU per frame at
    30 frames/s with five and six dials beside the plain loop, frames lost
    with the strict camera and allocations per pass."""
    six = os.path.join(root, "six-dials.toml")
    with open(six, "w") as stream:
        stream.write(SIX_DIALS)
    f = {"window": options.window}
    try:
        bench.start_display()
        clip1000 = bench.make_clip("clip1000.avi", "testsrc2=size=640x480:rate=1000", THROUGHPUT_CLIP_FRAMES)
        clip30 = bench.make_clip("clip30.avi", "testsrc2=size=640x480:rate=30", (options.window + 15) * 30)
        log("dial cost (Google Benchmark)")
        f["dials"] = measure_dial_cost(bench, "BM_fiveDials|BM_dialRow")
        log("throughput: %d rounds" % options.repeats)
        rates, ratios, shares, _ = measure_throughput(bench, clip1000, options.repeats)
        f["throughput"] = {"rates": rates, "ratios": ratios, "shares": shares}
        log("camera pace: five dials, six dials and the plain loop side by side for %d s" % options.window)
        runs = {}
        rig = bench.rig(clip30, [])
        runs["five"] = bench.start(rig, [bench.testbed, rig["devices"]], "five")
        rig = bench.rig(clip30, [])
        runs["six"] = bench.start(rig, [bench.testbed, rig["devices"], "--config", six], "six")
        rig = bench.rig(clip30)
        runs["reference"] = bench.start(rig, [bench.reference, rig["devices"]], "reference")
        f["pace"] = measure_windows(runs, options.window)
        log("strict camera with its trace, and allocations, side by side for %d s" % options.window)
        rig = bench.rig(clip30, [])
        trace = os.path.join(rig["folder"], "trace")
        strict = bench.start(rig, [bench.benchbed, rig["devices"], "--trace", trace], "strict")
        allocations, _ = measure_allocations(bench, clip30, 15)
        if wait_for_rate(allocations)[0] is None:
            raise RuntimeError("the allocation bed printed no rate (see %s)" % allocations.errPath)
        time.sleep(15)
        end(allocations)
        f["allocations"] = allocation_result(allocations)
        window = measure_windows({"strict": strict}, options.window)
        f["strict"] = dropped_frames(trace, 30, window["strict"]["frames"])
    finally:
        bench.stop_all()
        if options.keep:
            log("kept %s" % root)
        else:
            shutil.rmtree(root, ignore_errors=True)
    block = "\n".join(light_frames_rows(f) + ["", load_note(machine, options, started)])
    print(block)
    if options.readme:
        update_readme(options.readme, block, "light-frames")
    return 0


def light_frames_rows(f):
    d, p, t = f["dials"], f["pace"], f["throughput"]
    reference = p["reference"]["cpuPerFrameMs"]
    rows = ["| figure | dialcam | plain sequential loop | target | |", "|---|---|---|---|---|"]
    five = d["BM_dialRow/5"]["cpuUs"]
    rows.append("| dials' drawing per frame, five (six) dials | %.0f µs (%.0f µs) CPU | five drawGauge calls: %.0f µs "
                "| ≤ 300 µs with five | %s |" % (five, d["BM_dialRow/6"]["cpuUs"], d["BM_fiveDials"]["cpuUs"],
                                               verdict(five <= 300.0)))
    for name, label in (("five", "five dials"), ("six", "six dials, two past their warning")):
        ratio = p[name]["cpuPerFrameMs"] / reference
        target = "≤ 0.6 × the plain loop" if name == "five" else "reported"
        rows.append("| CPU per frame, 30 frames/s camera, %d s, %s | %.2f ms | %.2f ms (%.2f ×) | %s | %s |" % (
            f["window"], label, p[name]["cpuPerFrameMs"], reference, ratio, target,
            verdict(ratio <= 0.6) if name == "five" else "—"))
    share = statistics.median(t["shares"])
    rows.append("| throughput, unthrottled camera, against the encode-only ceiling (own writer) | %s frames/s; "
                "ceiling %s; share %s | %s | share ≥ 0.5 | %s |" % (
                    spread(t["rates"]["dialcam"], 1), spread(t["rates"]["ceiling-own"], 1), spread(t["shares"]),
                    spread(t["rates"]["reference"], 1), verdict(share >= 0.5)))
    strict = f["strict"]
    strict["lost"] = strict["dropped"]
    rows.append("| frames lost, 30 frames/s, %d s, strict camera (no buffer) | %s | | 0 | %s |" % (
        f["window"], lost_text(strict), verdict(strict["lost"] == 0)))
    a = f["allocations"]
    rows.append("| allocations per pass inside the dials' drawing, once running | %.2f (dialcam's own code %.2f; "
                "over %d frames) | | 0 | %s |" % (a["perFrame"]["dials"], a["perFrame"]["own"], a["writes"],
                                                  verdict(a["perFrame"]["dials"] == 0)))
    return rows


def load_note(machine, options, started):
    machine["loadAfter"] = "%.2f %.2f %.2f" % os.getloadavg()
    loads = [float(machine["load"].split()[0]), float(machine["loadAfter"].split()[0])]
    if max(loads) < QUIET_LOAD:
        quiet = "A quiet moment: the 1-minute load average stayed below %.1f." % QUIET_LOAD
    else:
        quiet = ("**Not a quiet moment**: the 1-minute load average was %.2f before and %.2f after (quiet: below "
                 "%.1f); the figures include other work's interference." % (loads[0], loads[1], QUIET_LOAD))
    return quiet + "\n\nMade by `%s` on %s: %d cores, %s, Linux %s; load average (1, 5, 15 min) %s before, %s " \
        "after; the measured programs and their X server ran at niceness %+d; the run took %.0f s." % (
            options.command, machine["date"], machine["cores"], machine["model"], machine["kernel"],
            machine["load"], machine["loadAfter"], options.nice, time.monotonic() - started)


def own_table_only(bench, root, options, machine, started, what, measure, header, rows, marker):
    """One comparison alone, over a black 30 frames/s clip, into its own
    table between the README's `marker` comments."""
    try:
        bench.start_display()
        black30 = bench.make_clip("black30.avi", "color=c=black:size=640x480:rate=30", 60 * 30)
        log(what)
        figures = measure(bench, black30)
    finally:
        bench.stop_all()
        if options.keep:
            log("kept %s" % root)
        else:
            shutil.rmtree(root, ignore_errors=True)
    lines = [header, "|---|---|---|---|---|"]
    lines += ["| %s | %s | %s | %s | %s |" % row for row in rows(figures)]
    machine["loadAfter"] = "%.2f %.2f %.2f" % os.getloadavg()
    block = "\n".join(lines + [
        "", "Made by `%s` on %s with the %s build: %d cores, %s, Linux %s; load average (1, 5, 15 min) %s before, "
        "%s after; the run took %.0f s." % (
            options.command, machine["date"], os.path.basename(os.path.abspath(options.build)), machine["cores"],
            machine["model"], machine["kernel"], machine["load"], machine["loadAfter"], time.monotonic() - started)])
    print(block)
    if options.readme:
        update_readme(options.readme, block, marker)
    return 0


def ecu_kinds_only(bench, root, options, machine, started):
    return own_table_only(bench, root, options, machine, started,
                          "the two kinds of ECU link side by side for %d s" % KINDS_SECONDS, measure_link_kinds,
                          "| figure | ssm-batched | ssm | target | |", link_kinds_rows, "ecu-kinds")


def elm327_only(bench, root, options, machine, started):
    return own_table_only(bench, root, options, machine, started,
                          "the ELM327 kind on three simulated cars, %d s each" % ELM327_SECONDS, measure_elm327,
                          "| figure | readings per second | cycle; adapter and car found | target | |", elm327_rows,
                          "elm327-cars")


def gps_only(bench, root, options):
    try:
        bench.start_display()
        length = (options.window + 15) * 30
        clip30 = bench.make_clip("clip30.avi", "testsrc2=size=640x480:rate=30", length)
        log("GPS: the program with and without it at 30 frames/s for %d s" % options.window)
        gps = measure_gps_cost(bench, clip30, options.window)
    finally:
        bench.stop_all()
        if options.keep:
            log("kept %s" % root)
        else:
            shutil.rmtree(root, ignore_errors=True)
    print("| %s | %s | %s | %s | %s |" % gps_row(gps))
    print("Load average (1, 5, 15 min) after: %.2f %.2f %.2f" % os.getloadavg())
    return 0


if __name__ == "__main__":
    sys.exit(main())
