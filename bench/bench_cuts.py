#!/usr/bin/env python3
"""Where recorders cut the songs of a station whose titles come early or late.

A station on loopback (tests/tools/musicprogram.py: a program of tone songs
with known boundaries, one CBR MP3, each title sent OFFSET seconds after its
boundary, +- a seeded jitter, sent at full speed, once) is recorded, for each
offset and each kind of boundary, by:

  Wavelark              a record-only run of the real program
                        (build/src/wavelark -p0 -s1 -r1 -nS -e1), its
                        "Split Window" as by default
  Wavelark window 0     the same with "Split Window=0" (cut at the title)
  Streamripper          its defaults
  Streamripper wide     its silence search widened to cover the offsets
                        (--xs_search_window, a silence as short as the
                        station's pauses, no padding copied into both songs)

Each recorder's files are measured by tests/tools/measurecuts.py: per song,
the seconds of other songs in its file plus the seconds of its own song
missing from it (song 1, where the recording starts, and the last song are
left out). The table prints the median and the worst per song.

Boundary kinds: "pause" (a short silence between every two songs) and
"crossfade" (pauses after songs 1 and 2, crossfades after that: a pause to
learn the station's offset from, then none to find).

Then the CPU time (user + system, from wait4) of a record-only run per hour
of recording, "Split Window" 6 against 0: what looking for the pauses costs.
The cost per hour is the slope between a run that saves one song and one
that saves many, so the start-up counts for neither.

    bench/bench_cuts.py [--build DIR] [--offsets LIST] [--jitter S]
        [--kinds pause,crossfade] [--skip-streamripper] [--skip-cpu]
        [--cpu-songs N] [--keep]
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench_firstaudio import free_port, wait_for  # noqa: E402
from bench_manyrecorders import recorder_env  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
TOOLS = os.path.join(HERE, "..", "tests", "tools")
MUSICPROGRAM = os.path.join(TOOLS, "musicprogram.py")
MEASURECUTS = os.path.join(TOOLS, "measurecuts.py")
SONGS = 6
SONG_SECONDS = 14
PAUSE_SECONDS = 0.6
KINDS = {"pause": "pause", "crossfade": "pause,pause,crossfade"}
RUN_TIMEOUT_SECONDS = 120
# Streamripper's search widened past the largest offset, in ms either side.
WIDE_WINDOW_MS = 7000
WIDE_SILENCE_MS = 200
CPU_SONG_SECONDS = 50
CPU_FEW_SONGS = 1


class Station:
    """musicprogram.py on a loopback port, stopped by PID."""

    def __init__(self, folder, args):
        self.port = free_port()
        self.expect = os.path.join(folder, "expect")
        self.log = open(os.path.join(folder, "station.log"), "wb")
        self.process = subprocess.Popen(["python3", MUSICPROGRAM, str(self.port), "--once", "--speed", "0",
                                         "--expect", self.expect] + args, stdout=subprocess.DEVNULL, stderr=self.log)
        if not wait_for(lambda: os.path.exists(os.path.join(self.expect, "ready")), 120, 0.05):
            self.close()
            raise RuntimeError("musicprogram.py did not start")
        self.url = "http://127.0.0.1:%d/stream" % self.port
        with open(os.path.join(self.expect, "program.json"), encoding="utf-8") as f:
            self.program = json.load(f)

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.log.close()


def make_home(folder, url, split_window):
    music = os.path.join(folder, "music")
    os.makedirs(music)
    options = "Meta=1\r\nMusic Dir=%s\r\n" % music
    if split_window is not None:
        options += "Split Window=%s\r\n" % split_window
    with open(os.path.join(folder, "Wavelark.ini"), "w") as f:
        f.write("[Main Options]\r\n" + options)
    with open(os.path.join(folder, "servers.lst"), "w") as f:
        f.write("[Server List]\r\nStation 1=%s\r\n" % url)
    return music


def cpu_of_run(program, folder, station, songs, split_window):
    music = make_home(folder, station.url, split_window)
    with open(os.path.join(folder, "run.log"), "wb") as log:
        process = subprocess.Popen([program, "-p0", "-s1", "-r1", "-n%d" % songs, "-e1"], env=recorder_env(folder),
                                   stdout=log, stderr=subprocess.STDOUT)
    if not wait_for(lambda: process_ended(process), RUN_TIMEOUT_SECONDS, 0.02):
        process.kill()
        process.wait()
        return None, music
    return process.usage, music


def process_ended(process):
    """Reaps `process` with wait4 once it has ended, keeping its CPU time."""
    pid, status, usage = os.wait4(process.pid, os.WNOHANG)
    if pid == 0:
        return False
    process.returncode = os.waitstatus_to_exitcode(status)
    process.usage = usage.ru_utime + usage.ru_stime
    return True


def record_wavelark(program, folder, station, split_window):
    cpu, music = cpu_of_run(program, folder, station, SONGS - 1, split_window)
    return music, cpu is not None


def record_streamripper(folder, station, extra):
    os.makedirs(folder)
    with open(os.path.join(folder, "run.log"), "wb") as log:
        # -c: no reconnect, so it ends with the station's program.
        process = subprocess.Popen(["streamripper", station.url, "-d", folder, "-s", "--quiet", "-c"] + extra,
                                   stdout=log, stderr=subprocess.STDOUT)
        try:
            process.wait(RUN_TIMEOUT_SECONDS)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
    # The songs it did not see whole (the first, the last) wait in "incomplete".
    shutil.rmtree(os.path.join(folder, "incomplete"), ignore_errors=True)
    os.remove(os.path.join(folder, "run.log"))
    return folder


def measure(station, music):
    out = subprocess.run(["python3", MEASURECUTS, station.expect, music, "--first", "2", "--last", str(SONGS - 1)],
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=True).stdout
    return json.loads(out)


def fmt(result):
    if result is None:
        return "%13s" % "-"
    return "%6.2f %6.2f" % (result["median"], result["worst"])


def cut_table(args, program, folder):
    recorders = ["Wavelark", "window 0"]
    if not args.skip_streamripper:
        recorders += ["SR default", "SR wide"]
    print("Misplaced seconds per song (median, worst) of songs 2..%d; %d songs of %d s, pause %.1f s, crossfade 2 s, "
          "title jitter +-%.1f s" % (SONGS - 1, SONGS, SONG_SECONDS, PAUSE_SECONDS, args.jitter))
    print("%-10s %7s  " % ("kind", "offset") + "  ".join("%13s" % r for r in recorders))
    for kind, kinds in KINDS.items():
        if kind not in args.kinds:
            continue
        for i, offset in enumerate(args.offsets):
            case = os.path.join(folder, "%s%d" % (kind, i))
            os.makedirs(case)
            station = Station(case, ["--songs", str(SONGS), "--song-seconds", str(SONG_SECONDS), "--pause",
                                     str(PAUSE_SECONDS), "--kinds", kinds, "--offset", str(offset), "--jitter",
                                     str(args.jitter), "--seed", str(i + 1)])
            try:
                results = []
                for name, window in (("wavelark", None), ("window0", "0")):
                    music, ok = record_wavelark(program, os.path.join(case, name), station, window)
                    results.append(measure(station, music) if ok else None)
                if not args.skip_streamripper:
                    results.append(measure(station, record_streamripper(os.path.join(case, "sr"), station, [])))
                    wide = ["--xs_search_window=%d:%d" % (WIDE_WINDOW_MS, WIDE_WINDOW_MS),
                            "--xs_silence_length=%d" % WIDE_SILENCE_MS, "--xs_padding=0:0"]
                    results.append(measure(station, record_streamripper(os.path.join(case, "srwide"), station, wide)))
            finally:
                station.close()
            print("%-10s %+7.1f  " % (kind, offset) + "  ".join(fmt(r) for r in results), flush=True)
            if not args.keep:
                shutil.rmtree(case, ignore_errors=True)


def cpu_table(args, program, folder):
    songs = args.cpu_songs
    case = os.path.join(folder, "cpu")
    os.makedirs(case)
    station = Station(case, ["--songs", str(songs), "--song-seconds", str(CPU_SONG_SECONDS), "--offset", "2.5",
                             "--jitter", str(args.jitter)])
    try:
        boundaries = [b["seconds"] for b in station.program["boundaries"]]
        # Audio a run takes in: up to the title that ends its last song.
        span = boundaries[songs - 2] - boundaries[CPU_FEW_SONGS - 1]
        print()
        print("CPU (user + system) of a record-only run per hour of recording, %d songs of %d s at full speed, "
              "median of %d:" % (songs - 1, CPU_SONG_SECONDS, args.repeat))
        for window in ("6", "0"):
            per_hour = []
            for r in range(args.repeat):
                many, _ = cpu_of_run(program, os.path.join(case, "w%s-many%d" % (window, r)), station, songs - 1,
                                     window)
                few, _ = cpu_of_run(program, os.path.join(case, "w%s-few%d" % (window, r)), station, CPU_FEW_SONGS,
                                    window)
                if many is None or few is None:
                    continue
                per_hour.append((many - few) / span * 3600)
            value = "%.2f s" % statistics.median(per_hour) if per_hour else "-"
            print("  Split Window=%s: %s per hour" % (window, value), flush=True)
    finally:
        station.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(HERE, "..", "build"))
    parser.add_argument("--offsets", default="-6,-4,-2.5,-1,0,1,2.5,4,6")
    parser.add_argument("--jitter", type=float, default=0.3)
    parser.add_argument("--kinds", default=",".join(KINDS), help="boundary kinds to measure: pause, crossfade")
    parser.add_argument("--skip-streamripper", action="store_true")
    parser.add_argument("--skip-cpu", action="store_true")
    parser.add_argument("--cpu-songs", type=int, default=12)
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--keep", action="store_true", help="keep the temporary folder")
    args = parser.parse_args()
    args.offsets = [float(v) for v in args.offsets.split(",") if v]
    args.kinds = [k for k in args.kinds.split(",") if k]
    program = os.path.abspath(os.path.join(args.build, "src", "wavelark"))
    if not os.access(program, os.X_OK):
        sys.exit("not built: %s" % program)
    if not args.skip_streamripper and not shutil.which("streamripper"):
        sys.exit("streamripper is not installed (scripts/deps.sh bench), or use --skip-streamripper")
    folder = tempfile.mkdtemp(prefix="wavelark-bench-cuts-")
    try:
        cut_table(args, program, folder)
        if not args.skip_cpu:
            cpu_table(args, program, folder)
    finally:
        if args.keep:
            print("kept %s" % folder)
        else:
            shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
