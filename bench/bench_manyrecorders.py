#!/usr/bin/env python3
"""Many recorders side by side: record-only Wavelark runs against Streamripper.

One station on loopback (tests/tools/icysongs.py: a few MP3 songs made with
sox and lame, each title exactly before its song's first byte, looping,
paced at --speed times real time) is recorded by N record-only runs of the
whole program at once (build/src/wavelark -p0 -s1 -r1 -nS -e1, each with a
program folder and a music folder of its own, no display, no sound server),
(--program record: build/src/wavelark-record with the same arguments,
as the systemd unit runs it, without the hop through `wavelark`; --program
both: the one, then the other), then by N Streamripper processes at once (each into a folder of its own, for
as long as the program's runs need to record the S songs). While they run,
every recorder's PSS (/proc/PID/smaps_rollup), threads and open files are
sampled; its CPU time (user + system) is read when it ends (wait4). For each
N it prints, per program:

  PSS MiB      the largest total over the samples taken while all N ran,
               and that divided by N; priv/rec: the largest mean private
               memory (Private_Clean + Private_Dirty) per recorder, which,
               unlike PSS, other programs mapping the same libraries (Qt,
               on a busy machine) do not move
  CPU s        user + system time of all N together, and per recorder;
               start/rec: per recorder, what it had used after 5 s
               (/proc/PID/stat), mostly its start-up
  threads/fds  per recorder, the mean over those samples

then the ratios Wavelark/Streamripper beside their goals (with N = 20: PSS at
most 3x, CPU time at most 1.5x), and how many of the songs the program's runs
saved are exactly the bytes the station sent (the first file also holds the
lead-in the station sends before the first title; the ID3v2 tag in front and
the 128-byte ID3v1 tag at the end are stripped). Goals are printed, never
enforced.

--hour-at-speed X instead records an hour of audio (60 songs of a minute)
with one record-only run against the station paced at X times real time,
samples its RSS every --sample-seconds and prints the first, last and
largest value and a short series, so a growth over the hour shows.

    bench/bench_manyrecorders.py [--build DIR] [--n 1,20[,50]] [--songs S]
        [--song-seconds T] [--speed X] [--skip-streamripper]
        [--program wavelark|record|both]
    bench/bench_manyrecorders.py --hour-at-speed 20 [--sample-seconds 5]
"""
import argparse
import math
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench_firstaudio import free_port, load_average, wait_for  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
ICYSONGS = os.path.join(HERE, "..", "tests", "tools", "icysongs.py")
BYTES_PER_SECOND = 16000  # 128 kbit/s, the songs' rate and the station's pace
METAINT = 8192
BURST = 65536
TONES = [330, 440, 550, 660, 770, 880]
MIB = 1024 * 1024
PSS_GOAL = 3.0  # Wavelark's total PSS against Streamripper's, with N = 20
CPU_GOAL = 1.5
GOAL_N = 20
START_SECONDS = 5.0  # CPU time used by then counts as start-up
HOUR_SONGS = 60
HOUR_SONG_SECONDS = 60


def make_songs(folder, count, seconds):
    """`count` songs of `seconds` each, tones apart, as lame's 128 kbit/s CBR
    MP3 without a Xing frame or tags."""
    paths = []
    for k in range(count):
        path = os.path.join(folder, "tone%d.mp3" % (k + 1))
        sox = subprocess.Popen(["sox", "-V1", "-n", "-r", "44100", "-c", "2", "-b", "16", "-t", "wav", "-",
                                "synth", str(seconds), "sine", str(TONES[k % len(TONES)]), "vol", "0.5"],
                               stdout=subprocess.PIPE)
        subprocess.run(["lame", "--quiet", "-b", "128", "--cbr", "-t", "-", path], stdin=sox.stdout, check=True,
                       stderr=subprocess.DEVNULL)
        sox.stdout.close()
        if sox.wait() != 0:
            raise RuntimeError("sox failed")
        paths.append(path)
    return paths


class Station:
    """icysongs.py on a loopback port, stopped by PID."""

    def __init__(self, folder, songs, speed):
        self.port = free_port()
        self.expect = os.path.join(folder, "expect")
        self.log = open(os.path.join(folder, "station.log"), "wb")
        self.process = subprocess.Popen(
            ["python3", ICYSONGS, str(self.port)] + songs +
            ["--speed", str(speed), "--metaint", str(METAINT), "--burst", str(BURST), "--expect", self.expect],
            stdout=subprocess.DEVNULL, stderr=self.log)
        if not wait_for(lambda: os.path.exists(os.path.join(self.expect, "ready")), 30, 0.05):
            self.close()
            raise RuntimeError("icysongs.py did not start")
        self.url = "http://127.0.0.1:%d/stream" % self.port
        self.songs = []
        for k in range(len(songs)):
            with open(os.path.join(self.expect, "song%d.bin" % (k + 1)), "rb") as f:
                self.songs.append(f.read())
        self.lead_in = self.songs[-1][-METAINT:]

    def seconds_for_all(self, speed):
        """Wall seconds until the block after the last song has been sent."""
        total = METAINT + sum(len(s) for s in self.songs)
        return max(0, total - BURST) / (BYTES_PER_SECOND * speed)

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.log.close()


def without_tags(data):
    if data[:3] == b"ID3" and len(data) >= 10:
        size = 0
        for b in data[6:10]:
            size = (size << 7) | (b & 0x7F)
        data = data[10 + size + (10 if data[5] & 0x10 else 0):]
    if len(data) >= 128 and data[-128:-125] == b"TAG":
        data = data[:-128]
    return data


def exact_songs(music, station, count):
    """How many of songs 1..count in `music` are exactly what the station sent."""
    exact = 0
    for k in range(1, count + 1):
        path = os.path.join(music, "Artist %d - Song %d.mp3" % (k, k))
        if not os.path.exists(path):
            continue
        with open(path, "rb") as f:
            audio = without_tags(f.read())
        expected = station.songs[(k - 1) % len(station.songs)]
        if k == 1:
            expected = station.lead_in + expected
        exact += audio == expected
    return exact


def read_memory_kib(pid):
    """(PSS, private) from /proc/PID/smaps_rollup, None when it is gone."""
    values = {}
    try:
        with open("/proc/%d/smaps_rollup" % pid) as f:
            for line in f:
                key, _, rest = line.partition(":")
                if key in ("Pss", "Private_Clean", "Private_Dirty"):
                    values[key] = int(rest.split()[0])
    except (OSError, ValueError, IndexError):
        return None
    if len(values) < 3:
        return None
    return values["Pss"], values["Private_Clean"] + values["Private_Dirty"]


def read_status(pid, key):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith(key + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return None


def read_cpu_seconds(pid):
    """utime + stime from /proc/PID/stat, all threads."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
    except (OSError, IndexError):
        return None
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def count_fds(pid):
    try:
        return len(os.listdir("/proc/%d/fd" % pid))
    except OSError:
        return None


class Recorders:
    """N child processes, sampled while they run and reaped with wait4, so each
    one's CPU time is the kernel's own total for it, all threads included."""

    def __init__(self):
        self.processes = []
        self.cpu = {}  # pid -> user + system seconds
        self.status = {}  # pid -> exit code
        # (total PSS KiB, private KiB per recorder, threads per recorder, fds per recorder) while all ran
        self.samples = []
        self.start_cpu = {}  # pid -> CPU seconds used in the first START_SECONDS
        self.started = None

    def start(self, argv, env, log_path):
        if self.started is None:
            self.started = time.monotonic()
        with open(log_path, "wb") as log:
            self.processes.append(subprocess.Popen(argv, env=env, stdout=log, stderr=subprocess.STDOUT))

    def running(self):
        return [p for p in self.processes if p.pid not in self.status]

    def reap(self, process, flags):
        pid, status, usage = os.wait4(process.pid, flags)
        if pid == 0:
            return False
        self.cpu[pid] = usage.ru_utime + usage.ru_stime
        self.status[pid] = os.waitstatus_to_exitcode(status)
        process.returncode = self.status[pid]
        return True

    def sample(self):
        if time.monotonic() - self.started >= START_SECONDS:
            for p in self.running():
                if p.pid not in self.start_cpu:
                    cpu = read_cpu_seconds(p.pid)
                    if cpu is not None:
                        self.start_cpu[p.pid] = cpu
        for p in self.running():
            self.reap(p, os.WNOHANG)
        alive = self.running()
        if len(alive) < len(self.processes):
            return
        memory = [read_memory_kib(p.pid) for p in alive]
        threads = [read_status(p.pid, "Threads") for p in alive]
        fds = [count_fds(p.pid) for p in alive]
        if None in memory or None in threads or None in fds:
            return
        n = len(alive)
        self.samples.append((sum(m[0] for m in memory), sum(m[1] for m in memory) / n, sum(threads) / n,
                             sum(fds) / n))

    def run_until(self, end, interval, stop_at=None):
        """Sample until every recorder has ended or `end` has passed; at
        `stop_at` (or `end`) those still running get SIGTERM."""
        stop_at = stop_at or end
        stopped = False
        while self.running() and time.monotonic() < end:
            self.sample()
            if not stopped and time.monotonic() >= stop_at:
                for p in self.running():
                    p.send_signal(signal.SIGTERM)
                stopped = True
            time.sleep(interval)
        for p in self.running():
            p.send_signal(signal.SIGTERM)
        deadline = time.monotonic() + 30
        while self.running() and time.monotonic() < deadline:
            for p in self.running():
                self.reap(p, os.WNOHANG)
            time.sleep(0.1)
        for p in self.running():
            p.kill()
            self.reap(p, 0)

    def figures(self):
        n = len(self.processes)
        cpu = sum(self.cpu.values())
        start = statistics.mean(self.start_cpu.values()) if self.start_cpu else None
        if not self.samples:
            return {"n": n, "pss": None, "private": None, "cpu": cpu, "start": start, "threads": None, "fds": None}
        return {"n": n, "pss": max(s[0] for s in self.samples) / 1024,
                "private": max(s[1] for s in self.samples) / 1024, "cpu": cpu, "start": start,
                "threads": statistics.mean(s[2] for s in self.samples),
                "fds": statistics.mean(s[3] for s in self.samples)}


def recorder_env(home):
    env = dict(os.environ, WAVELARK_HOME=home + "/", XDG_RUNTIME_DIR=home,
               PULSE_SERVER="unix:" + os.path.join(home, "no-sound-server"))
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "DBUS_SESSION_BUS_ADDRESS", "WAVELARK_TIMING"):
        env.pop(name, None)
    return env


def make_home(folder, url):
    os.makedirs(os.path.join(folder, "music"))
    with open(os.path.join(folder, "Wavelark.ini"), "w") as f:
        f.write("[Main Options]\r\nMeta=1\r\nMusic Dir=%s\r\n" % os.path.join(folder, "music"))
    with open(os.path.join(folder, "servers.lst"), "w") as f:
        f.write("[Server List]\r\nStation 1=%s\r\n" % url)


def run_wavelarks(program, folder, station, n, songs, speed, interval):
    recorders = Recorders()
    homes = []
    for i in range(n):
        home = os.path.join(folder, "wavelark%d" % (i + 1))
        make_home(home, station.url)
        homes.append(home)
    started = time.monotonic()
    for home in homes:
        recorders.start([program, "-p0", "-s1", "-r1", "-n%d" % songs, "-e1"], recorder_env(home),
                        os.path.join(home, "run.log"))
    recorders.run_until(started + station.seconds_for_all(speed) + 60, interval)
    figures = recorders.figures()
    figures["wall"] = time.monotonic() - started
    figures["exact"] = sum(exact_songs(os.path.join(h, "music"), station, songs) for h in homes)
    figures["songs"] = n * songs
    figures["failed"] = sum(1 for s in recorders.status.values() if s != 0)
    return figures


def run_streamrippers(folder, station, n, seconds, interval):
    recorders = Recorders()
    dirs = []
    for i in range(n):
        d = os.path.join(folder, "streamripper%d" % (i + 1))
        os.makedirs(d)
        dirs.append(d)
    started = time.monotonic()
    for d in dirs:
        # Cut at the titles (no search for silence) and tag as the program
        # does (ID3v2 in front, ID3v1 at the end): the same work.
        recorders.start(["streamripper", station.url, "-d", d, "-s", "-k", "0", "--quiet", "--xs-none",
                         "--with-id3v1", "-l", str(int(math.ceil(seconds)))], dict(os.environ),
                        os.path.join(d, "run.log"))
    recorders.run_until(started + seconds + 30, interval, stop_at=started + seconds + 5)
    figures = recorders.figures()
    figures["wall"] = time.monotonic() - started
    figures["saved"] = sum(1 for d in dirs for _, _, files in os.walk(d) for f in files if f.endswith(".mp3"))
    return figures


def fmt(value, pattern):
    return "-" if value is None else pattern % value


def ratio(a, b):
    return None if a is None or b is None or b == 0 else a / b


def print_table(results, songs):
    print()
    print("%4s  %-15s %8s %8s %8s %8s %8s %9s %8s %6s  %s" % (
        "N", "program", "PSS MiB", "PSS/rec", "priv/rec", "CPU s", "CPU/rec", "start/rec", "threads", "fds",
        "songs"))
    for n, runs, ripper in results:
        for name, f in list(runs) + [("Streamripper", ripper)]:
            if f is None:
                continue
            per = f["n"]
            if name != "Streamripper":
                songs_text = "%d/%d exact" % (f["exact"], f["songs"])
                if f["failed"]:
                    songs_text += ", %d runs failed" % f["failed"]
            else:
                songs_text = "%d files" % f["saved"]
            print("%4d  %-15s %8s %8s %8s %8.2f %8.3f %9s %8s %6s  %s" % (
                n, name, fmt(f["pss"], "%.1f"), fmt(f["pss"] and f["pss"] / per, "%.2f"), fmt(f["private"], "%.2f"),
                f["cpu"], f["cpu"] / per,
                fmt(f["start"], "%.3f"), fmt(f["threads"], "%.1f"), fmt(f["fds"], "%.1f"), songs_text))
    print()
    for n, runs, ripper in results:
        if ripper is None:
            continue
        for name, wavelark in runs:
            pss = ratio(wavelark["pss"], ripper["pss"])
            cpu = ratio(wavelark["cpu"], ripper["cpu"])
            goal = n == GOAL_N
            print("N=%-3d %s/Streamripper: PSS %s%s, CPU %s%s" % (
                n, name, fmt(pss, "%.2fx"), " (goal: at most %.0fx)" % PSS_GOAL if goal else "",
                fmt(cpu, "%.2fx"), " (goal: at most %.1fx)" % CPU_GOAL if goal else ""))
    for n, runs, _ in results:
        for name, wavelark in runs:
            print("N=%-3d %s songs exact: %d of %d%s" % (n, name, wavelark["exact"], wavelark["songs"],
                                                       " (goal: every song)" if n == GOAL_N else ""))


def side_by_side(args, programs, folder):
    songs = make_songs(folder, args.songs, args.song_seconds)
    station = Station(folder, songs, args.speed)
    results = []
    try:
        seconds = station.seconds_for_all(args.speed)
        print("A station of %d songs of %d s, paced at %gx (%.0f s to record them all); load average %s" % (
            args.songs, args.song_seconds, args.speed, seconds, load_average()))
        for n in args.n:
            runs = []
            for name, program in programs:
                print("N=%d: %d %s runs (-p0) ..." % (n, n, name), flush=True)
                runs.append((name, run_wavelarks(program, os.path.join(folder, "n%d" % n, name), station, n,
                                                 args.songs, args.speed, args.interval)))
            ripper = None
            if not args.skip_streamripper:
                print("N=%d: %d Streamripper processes ..." % (n, n), flush=True)
                ripper = run_streamrippers(os.path.join(folder, "n%d" % n), station, n,
                                           max(f["wall"] for _, f in runs), args.interval)
            results.append((n, runs, ripper))
        print_table(results, args.songs)
        print("load average at the end %s" % load_average())
    finally:
        station.close()


def hour(args, program, folder):
    tones = make_songs(folder, 4, HOUR_SONG_SECONDS)
    # Sixty songs with titles of their own, from four tones.
    songs = [tones[k % len(tones)] for k in range(HOUR_SONGS)]
    station = Station(folder, songs, args.hour_at_speed)
    try:
        seconds = station.seconds_for_all(args.hour_at_speed)
        print("An hour of audio (%d songs of %d s) paced at %gx: %.0f s; one Wavelark run (-p0), RSS every %g s; "
              "load average %s" % (HOUR_SONGS, HOUR_SONG_SECONDS, args.hour_at_speed, seconds, args.sample_seconds,
                                   load_average()), flush=True)
        home = os.path.join(folder, "hour")
        make_home(home, station.url)
        started = time.monotonic()
        recorders = Recorders()
        recorders.start([program, "-p0", "-s1", "-r1", "-n%d" % HOUR_SONGS, "-e1"], recorder_env(home),
                        os.path.join(home, "run.log"))
        process = recorders.processes[0]
        series = []  # (audio minutes, RSS KiB)
        end = started + seconds + 60
        next_sample = started + args.sample_seconds
        while recorders.running() and time.monotonic() < end:
            if time.monotonic() >= next_sample:
                rss = read_status(process.pid, "VmRSS")
                if rss is not None:
                    series.append(((time.monotonic() - started) * args.hour_at_speed / 60, rss))
                next_sample += args.sample_seconds
            recorders.reap(process, os.WNOHANG)
            time.sleep(0.1)
        recorders.run_until(time.monotonic(), 0.1)
        wall = time.monotonic() - started
        cpu = recorders.cpu.get(process.pid, 0)
        if not series:
            print("no RSS sampled")
            return
        values = [r for _, r in series]
        print("RSS MiB: first %.1f, last %.1f, max %.1f (%d samples); last - first %+d KiB, max - first %+d KiB" % (
            values[0] / 1024, values[-1] / 1024, max(values) / 1024, len(values), values[-1] - values[0],
            max(values) - values[0]))
        step = max(1, len(series) // 12)
        print("RSS over the hour (audio minute: MiB): " + ", ".join(
            "%.0f: %.1f" % (m, r / 1024) for m, r in series[::step]))
        print("CPU %.2f s for the hour (%.1f s wall); exit status %d; songs exact: %d of %d" % (
            cpu, wall, recorders.status.get(process.pid, -1),
            exact_songs(os.path.join(home, "music"), station, HOUR_SONGS), HOUR_SONGS))
    finally:
        station.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(HERE, "..", "build"))
    parser.add_argument("--n", default="1,20", help="numbers of recorders side by side, e.g. 1,20,50")
    parser.add_argument("--songs", type=int, default=3)
    parser.add_argument("--song-seconds", type=int, default=30)
    parser.add_argument("--speed", type=float, default=1.0, help="the station's pace, times real time")
    parser.add_argument("--interval", type=float, default=1.0, help="seconds between samples")
    parser.add_argument("--skip-streamripper", action="store_true")
    parser.add_argument("--hour-at-speed", type=float, help="record an hour of audio at this pace instead")
    parser.add_argument("--sample-seconds", type=float, default=5.0)
    parser.add_argument("--keep", action="store_true", help="keep the temporary folder")
    # `wavelark -p0` as a user starts it (it hands the run to wavelark-record),
    # or wavelark-record itself, as the systemd unit starts it.
    parser.add_argument("--program", choices=("wavelark", "record", "both"), default="wavelark",
                        help="what the recorders run: wavelark -p0, wavelark-record, or both in turn")
    args = parser.parse_args()
    args.n = [int(v) for v in args.n.split(",") if v]
    executables = {"wavelark": ("Wavelark", "wavelark"), "record": ("Wavelark-record", "wavelark-record")}
    chosen = ["wavelark", "record"] if args.program == "both" else [args.program]
    programs = [(executables[c][0], os.path.abspath(os.path.join(args.build, "src", executables[c][1])))
                for c in chosen]
    for _, program in programs:
        if not os.access(program, os.X_OK):
            sys.exit("not built: %s" % program)
    if not args.hour_at_speed and not args.skip_streamripper and not shutil.which("streamripper"):
        sys.exit("streamripper is not installed (scripts/deps.sh bench), or use --skip-streamripper")
    folder = tempfile.mkdtemp(prefix="wavelark-bench-many-")
    try:
        if args.hour_at_speed:
            hour(args, programs[0][1], folder)
        else:
            side_by_side(args, programs, folder)
    finally:
        if args.keep:
            print("kept %s" % folder)
        else:
            shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
