#!/usr/bin/env python3
"""Time to first sound, station changes, CPU and memory: Wavelark against mpv and ffplay.

Sets up a private PulseAudio with a null sink, a local Icecast with two mounts
fed by ffmpeg (station A: a 440 Hz tone on the left channel only, station B:
660 Hz on the right only, so the monitor tells them apart), a private session
bus and, when Xvfb is installed, a virtual display for the program's window.
Then, all on the null sink's monitor:

  first sound  the whole program (build/src/wavelark -v10 -s1, a program
               folder of its own naming station A), the engine alone
               (wavelark-play), mpv and ffplay, each started N times in
               turn (one run of each, then the next round), timed from the
               start of the process to the first loud block; the program's
               and the engine's own start-up steps (WAVELARK_TIMING=1) are
               printed as medians beside it. Then the same without ffplay
               against a server that answers at once (tests/tools/
               icysongs.py with a 64 KB burst), where the players' own
               costs are not hidden behind Icecast's.
  station      from a station change to the first sound of the new station,
  change       and until the old one is silent: wavelark-play told to play
               B on its standard input, and the program clicked on its
               channel 2 button (xdotool, on the virtual display only);
               on Icecast, then between two servers that answer at once,
               each against mpv's start on the same kind of server.
  resources    CPU seconds and peak RSS over S seconds of playback, the
               program, wavelark-play and mpv playing side by side.

Every figure that counts is printed as a ratio to mpv from the same run, so
a busy machine moves both sides alike. The machine's load average is printed
at the start and the end.

    bench/bench_firstaudio.py [--build DIR] [--runs N] [--seconds S] [--skip-ffplay]
        [--program PATH] [--tool PATH]
"""
import argparse
import array
import bisect
import os
import pwd
import grp
import re
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

LOUD = 1000  # 16-bit sample value; the tones peak near 16000 (less after the master volume)
TIMING = re.compile(r"wavelark-timing:\s+[-\d.]+ ms\s+\(at ([\d.]+) s, cpu ([\d.]+) ms\)\s+(.*)$")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(predicate, timeout, step=0.01):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if predicate():
            return True
        time.sleep(step)
    return False


def port_accepts(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=0.5):
            return True
    except OSError:
        return False


def stop_process(process, sig=signal.SIGTERM, timeout=10):
    if process.poll() is None:
        process.send_signal(sig)
        try:
            process.wait(timeout)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


def load_average():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


class Services:
    """PulseAudio with a null sink, Icecast with two stations, Xvfb; all stopped by PID."""

    def __init__(self, folder, want_display):
        self.folder = folder
        self.processes = []
        self.bus_pid = None
        os.chmod(folder, 0o755)
        runtime = os.path.join(folder, "pulse")
        os.mkdir(runtime, 0o700)
        self.env = dict(os.environ, XDG_RUNTIME_DIR=runtime, PULSE_SERVER="unix:" + runtime + "/native")
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "WAVELARK_TIMING", "WAVELARK_HOME",
                     "DBUS_SESSION_BUS_ADDRESS"):
            self.env.pop(name, None)
        self.start(["pulseaudio", "--daemonize=no", "--system=false", "-n", "--exit-idle-time=-1",
                    "--disallow-exit", "--disable-shm=yes",
                    "--load=module-null-sink sink_name=wl_null sink_properties=device.description=BenchNull "
                    "rate=44100 channels=2",
                    "--load=module-native-protocol-unix socket=" + runtime + "/native auth-anonymous=1",
                    "--log-target=file:" + runtime + "/pulse.log"])
        if not wait_for(lambda: subprocess.run(["pactl", "info"], env=self.env,
                                               capture_output=True).returncode == 0, 15, 0.1):
            raise RuntimeError("PulseAudio did not start")

        # A session bus, as a desktop has: without one, Qt spends a tenth of a
        # second at start-up trying to launch one.
        if shutil.which("dbus-daemon"):
            bus = subprocess.run(["dbus-daemon", "--session", "--fork", "--print-address=1", "--print-pid=1"],
                                 env=self.env, capture_output=True, text=True)
            lines = bus.stdout.split()
            if bus.returncode == 0 and len(lines) >= 2:
                self.env["DBUS_SESSION_BUS_ADDRESS"] = lines[0]
                self.bus_pid = int(lines[1])
        self.display = None
        if want_display and shutil.which("Xvfb") and shutil.which("xwininfo"):
            number = next(n for n in range(90 + os.getpid() % 50, 400)
                          if not os.path.exists(f"/tmp/.X{n}-lock") and not os.path.exists(f"/tmp/.X11-unix/X{n}"))
            self.start(["Xvfb", f":{number}", "-screen", "0", "1280x800x24", "-nolisten", "tcp"])
            display = dict(self.env, DISPLAY=f":{number}")
            if wait_for(lambda: subprocess.run(["xwininfo", "-root"], env=display,
                                               capture_output=True).returncode == 0, 10, 0.1):
                self.display = f":{number}"

        songs = {}
        for name, frequency, remix in (("a", 440, "1 0"), ("b", 660, "0 1")):
            song = os.path.join(folder, name + ".mp3")
            sox = subprocess.Popen(["sox", "-q", "-n", "-r", "44100", "-c", "2", "-b", "16", "-t", "wav", "-",
                                    "synth", "60", "sine", str(frequency), "vol", "0.5", "remix"] + remix.split(),
                                   stdout=subprocess.PIPE)
            subprocess.run(["lame", "--quiet", "-b", "128", "--cbr", "-", song], stdin=sox.stdout, check=True,
                           stderr=subprocess.DEVNULL)
            sox.wait()
            songs[name] = song

        self.port = free_port()
        password = "benchsource"
        logs = os.path.join(folder, "log")
        os.mkdir(logs)
        owner = ""
        if os.geteuid() == 0:
            os.chown(logs, pwd.getpwnam("icecast2").pw_uid, grp.getgrnam("icecast").gr_gid)
            owner = "<changeowner><user>icecast2</user><group>icecast</group></changeowner>"
        config = os.path.join(folder, "icecast.xml")
        with open(config, "w") as f:
            f.write(f"""<icecast><limits><clients>40</clients><sources>4</sources>
<burst-on-connect>1</burst-on-connect><burst-size>65535</burst-size></limits>
<authentication><source-password>{password}</source-password><admin-user>admin</admin-user>
<admin-password>benchadmin</admin-password></authentication><hostname>127.0.0.1</hostname>
<listen-socket><port>{self.port}</port><bind-address>127.0.0.1</bind-address></listen-socket>
<paths><basedir>/usr/share/icecast2</basedir><logdir>{logs}</logdir>
<webroot>/usr/share/icecast2/web</webroot><adminroot>/usr/share/icecast2/admin</adminroot></paths>
<logging><errorlog>error.log</errorlog><loglevel>2</loglevel></logging>
<security><chroot>0</chroot>{owner}</security></icecast>""")
        os.chmod(config, 0o644)
        self.start(["icecast2", "-c", config])
        if not wait_for(lambda: port_accepts(self.port), 15, 0.1):
            raise RuntimeError("Icecast did not start")
        self.url = f"http://127.0.0.1:{self.port}/bench.mp3"
        self.other_url = f"http://127.0.0.1:{self.port}/other.mp3"
        for url, song in ((self.url, songs["a"]), (self.other_url, songs["b"])):
            mount = url.rsplit("/", 1)[1]
            self.start(["ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-re", "-stream_loop", "-1",
                        "-i", song, "-c:a", "copy", "-content_type", "audio/mpeg", "-f", "mp3",
                        f"icecast://source:{password}@127.0.0.1:{self.port}/{mount}"])

        def mounted(url):
            try:
                with urllib.request.urlopen(url, timeout=2) as response:
                    return response.status == 200 and len(response.read(1000)) > 0
            except OSError:
                return False
        for url in (self.url, self.other_url):
            if not wait_for(lambda: mounted(url), 20, 0.2):
                raise RuntimeError(f"the Icecast mount {url} did not come up")

        # The same station from a server that answers at once, joined ten
        # seconds into its song as a listener joins a station that has been
        # playing (from the seam between the end of the song and its start,
        # every player's first sound came 30 to 60 ms later: the
        # encoder's padding and the decoders' start-up silence). Icecast hands
        # a new listener its headers and its burst only as its source's data
        # comes in, in 4 KB steps (a quarter of a second each at 128 kbit/s),
        # which every player waits for alike.
        tools = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "tools")
        self.fast_urls = []
        for song in (songs["a"], songs["b"]):
            port = free_port()
            self.start([sys.executable, os.path.join(tools, "icysongs.py"), str(port), song,
                        "--metaint", "16000", "--title", "Bench - Tone", "--join-at", "10"])
            if not wait_for(lambda: port_accepts(port), 15, 0.1):
                raise RuntimeError("icysongs.py did not start")
            self.fast_urls.append(f"http://127.0.0.1:{port}/tone.mp3")
        self.fast_url, self.fast_other_url = self.fast_urls
        time.sleep(2)  # a few seconds of burst in the server's queue, as on a real station

    def start(self, argv):
        process = subprocess.Popen(argv, env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.processes.append(process)
        return process

    def close(self):
        for process in reversed(self.processes):
            stop_process(process, timeout=5)
        if self.bus_pid:
            try:
                os.kill(self.bus_pid, signal.SIGTERM)
            except ProcessLookupError:
                pass


class Monitor:
    """One capture of the null sink's monitor for the whole benchmark.

    Each block is noted as (arrival time, left peak, right peak); wait_until()
    finds the first block after a moment that meets a condition."""

    def __init__(self, env):
        self.process = subprocess.Popen(["parec", "--device=wl_null.monitor", "--latency-msec=20", "--raw",
                                         "--format=s16le", "--rate=44100", "--channels=2"],
                                        env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.times = []
        self.blocks = []
        self.lock = threading.Condition()
        self.thread = threading.Thread(target=self.read, daemon=True)
        self.thread.start()
        if not self.wait_until(0, lambda left, right: True, 15):
            raise RuntimeError("the monitor delivers nothing")

    def read(self):
        while True:
            block = self.process.stdout.read1(8192)
            if not block:
                return
            now = time.monotonic()
            samples = array.array("h", block[:len(block) // 4 * 4])
            left = max(max(samples[0::2], default=0), -min(samples[0::2], default=0))
            right = max(max(samples[1::2], default=0), -min(samples[1::2], default=0))
            with self.lock:
                self.times.append(now)
                self.blocks.append((now, left, right))
                self.lock.notify_all()

    def wait_until(self, since, condition, timeout):
        """Arrival time of the first block after `since` that meets condition(left, right), or None."""
        end = time.monotonic() + timeout
        with self.lock:
            index = bisect.bisect_right(self.times, since)
            while True:
                for at, left, right in self.blocks[index:]:
                    if condition(left, right):
                        return at
                index = len(self.blocks)
                left_time = end - time.monotonic()
                if left_time <= 0:
                    return None
                self.lock.wait(min(left_time, 0.1))

    def last_before(self, since, until, condition):
        """Arrival time of the block after the last one in (since, until] that meets condition, or `since`."""
        with self.lock:
            first = bisect.bisect_right(self.times, since)
            last = bisect.bisect_right(self.times, until)
            found = since
            for index in range(first, last):
                if condition(*self.blocks[index][1:]):
                    found = self.times[index + 1] if index + 1 < len(self.times) else self.times[index]
            return found

    def quiet_since(self, since):
        """True when every block since `since` has been silent."""
        with self.lock:
            index = bisect.bisect_right(self.times, since)
            return all(left < LOUD and right < LOUD for at, left, right in self.blocks[index:])

    def close(self):
        stop_process(self.process)


def heard_a(left, right):
    return left > LOUD


def heard_b(left, right):
    return right > LOUD




def settle(monitor, timeout=10):
    """Waits until the sink has been quiet for a moment (the last player's tail)."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        mark = time.monotonic()
        time.sleep(0.3)
        if monitor.quiet_since(mark):
            return
    print("  (the sink did not fall quiet)")


class StepLog:
    """Reads a child's standard error, keeping the timing lines (first of each step)."""

    def __init__(self, stream):
        self.steps = {}
        self.cpu = {}
        self.order = []
        self.thread = threading.Thread(target=self.read, args=(stream,), daemon=True)
        self.thread.start()

    def read(self, stream):
        for raw in stream:
            match = TIMING.search(raw.decode("utf-8", "replace").rstrip())
            if match and match.group(3) not in self.steps:
                self.steps[match.group(3)] = float(match.group(1))
                self.cpu[match.group(3)] = float(match.group(2)) / 1000
                self.order.append(match.group(3))

    def first(self, step):
        return self.steps.get(step)


class Player:
    def __init__(self, name, argv, env=None, timed=False, stdin=False):
        self.name, self.argv, self.env, self.timed, self.stdin = name, argv, env, timed, stdin

    def spawn(self, services):
        env = dict(services.env, **(self.env or {}))
        if self.timed:
            env["WAVELARK_TIMING"] = "1"
        process = subprocess.Popen(self.argv, env=env, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.PIPE if self.timed else subprocess.DEVNULL,
                                   stdin=subprocess.PIPE if self.stdin else subprocess.DEVNULL)
        log = StepLog(process.stderr) if self.timed else None
        return process, log


def first_sound_round(services, monitor, players, results, breakdowns):
    for player in players:
        settle(monitor)
        start = time.monotonic()
        process, log = player.spawn(services)
        heard = monitor.wait_until(start, heard_a, 20)
        stop_process(process)
        results[player.name].append(None if heard is None else heard - start)
        if log is not None:
            log.thread.join(5)
            run = {step: (at - start, log.cpu.get(step)) for step, at in log.steps.items()}
            if heard is not None:
                run["first sound at the monitor"] = (heard - start, None)
            breakdowns[player.name].append((log.order + ["first sound at the monitor"], run))


def program_window(services):
    """Top-left corner of the program's main window on the virtual display."""
    out = subprocess.run(["xwininfo", "-root", "-tree"], env=dict(services.env, DISPLAY=services.display),
                         capture_output=True, text=True).stdout
    match = re.search(r'"Wavelark v [^"]*".*\s(\d+)x(\d+)[+-]\d+[+-]\d+\s+\+(-?\d+)\+(-?\d+)', out)
    return (int(match.group(3)), int(match.group(4))) if match else None


def station_change(services, monitor, player, change):
    """(to new sound, to old silent, to new sound from the engine's release of the old stream) in seconds,
    Nones where a run failed (the reason is printed)."""
    settle(monitor)
    start = time.monotonic()
    process, log = player.spawn(services)
    try:
        if monitor.wait_until(start, heard_a, 20) is None:
            print(f"  ({player.name}: station A was not heard)")
            return None, None, None
        time.sleep(1.0)
        at = time.monotonic()
        if not change(process):
            print(f"  ({player.name}: the station change could not be made)")
            return None, None, None
        new = monitor.wait_until(at, heard_b, 20)
        # Silent for good: after the last block of the old station, so a
        # dropout on a busy machine is not taken for the end.
        time.sleep(1.0)
        old = monitor.last_before(at, time.monotonic(), heard_a)
        engine_start = log.first("stream freed") if log is not None else None
        if new is None:
            print(f"  ({player.name}: station B was not heard"
                  + (f"; its steps: {', '.join(log.order)}" if log is not None else "") + ")")
        return (None if new is None else new - at, old - at,
                None if engine_start is None or new is None else new - engine_start)
    finally:
        stop_process(process)


def change_by_stdin(url):
    def change(process):
        process.stdin.write((url + "\n").encode())
        process.stdin.flush()
        return True
    return change


def change_by_click(services):
    def change(process):
        corner = program_window(services)
        if corner is None:
            return False
        # Channel 2: at (146, 45) in the main panel, whose interior starts 3 pixels in.
        x, y = corner[0] + 3 + 146 + 19, corner[1] + 3 + 45 + 8
        subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "1"],
                       env=dict(services.env, DISPLAY=services.display), check=False)
        return True
    return change


def usage_side_by_side(services, players, seconds):
    """CPU seconds and peak RSS (MB) of each player, all playing at once for `seconds`."""
    running = []
    for player in players:
        process, _ = player.spawn(services)
        running.append((player.name, process))
    time.sleep(seconds)
    usage = {}
    for name, process in running:
        if process.poll() is None:
            process.send_signal(signal.SIGTERM)
        _, status, rusage = os.wait4(process.pid, 0)
        process.returncode = status
        usage[name] = (rusage.ru_utime + rusage.ru_stime, rusage.ru_maxrss / 1024)
    return usage


def median(values):
    good = [v for v in values if v is not None]
    return statistics.median(good) if good else None


def describe(values):
    good = [v for v in values if v is not None]
    if not good:
        return "no sound"
    text = "median %.3f s  (min %.3f, max %.3f)" % (statistics.median(good), min(good), max(good))
    if len(good) < len(values):
        text += f"  [{len(values) - len(good)} runs without sound]"
    return text


def print_breakdown(name, runs):
    order = []
    for steps, _ in runs:
        for step in steps:
            if step not in order:
                order.append(step)
    print(f"  {name}: start-up steps, medians of {len(runs)} runs: ms after the process was started, "
          "and processor time used by then (all threads)")
    rows = []
    for step in order:
        value = median([run[step][0] for _, run in runs if step in run])
        cpu = median([run[step][1] for _, run in runs if step in run])
        if value is not None:
            rows.append((value, cpu, step))
    for value, cpu, step in sorted(rows, key=lambda row: row[0]):
        used = "" if cpu is None else f"cpu {1000 * cpu:7.1f}"
        print(f"    {1000 * value:8.1f}  {used:11}  {step}")


def program_home(folder, name, station_a, station_b=None):
    """A new program folder whose station list names the given stations.

    Always a new one, never a copy of a folder the program has run in: the
    program writes the path of the list it loaded into its settings
    ("List File"), so a copied folder would go on playing the old list."""
    home = os.path.join(folder, name)
    os.mkdir(home)
    stations = f"Station A={station_a}\n" + (f"Station B={station_b}\n" if station_b else "")
    with open(os.path.join(home, "servers.lst"), "w") as f:
        f.write(f"[Fixed List]\n{stations}\n[Server List]\n{stations}")
    with open(os.path.join(home, "Wavelark.ini"), "w") as f:
        f.write("[Main Options]\nInput Device=0\n")
    return home


def ratio(ours, theirs):
    return "n/a" if not ours or not theirs else f"{ours / theirs:.2f}"


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(here, "..", "build"))
    parser.add_argument("--program", help="the wavelark executable (default: BUILD/src/wavelark)")
    parser.add_argument("--tool", help="wavelark-play (default: BUILD/tools/wavelark-play)")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--seconds", type=int, default=60)
    parser.add_argument("--skip-ffplay", action="store_true")
    parser.add_argument("--offscreen", action="store_true", help="run the program without a display")
    parser.add_argument("--before", metavar="DIR",
                        help="also run an earlier build's src/wavelark and tools/wavelark-play from DIR, "
                             "side by side with this one")
    args = parser.parse_args()
    program = os.path.abspath(args.program or os.path.join(args.build, "src", "wavelark"))
    tool = os.path.abspath(args.tool or os.path.join(args.build, "tools", "wavelark-play"))
    for path in (program, tool):
        if not os.access(path, os.X_OK):
            sys.exit(f"not built: {path}")

    print(f"load average at the start: {load_average()} on {os.cpu_count()} CPUs")
    folder = tempfile.mkdtemp(prefix="wavelark-bench-")
    services = monitor = None
    try:
        services = Services(folder, want_display=not args.offscreen)
        monitor = Monitor(services.env)
        home = program_home(folder, "home", services.url, services.other_url)
        program_env = {"WAVELARK_HOME": home + "/"}
        if services.display:
            program_env.update(DISPLAY=services.display, QT_QPA_PLATFORM="xcb")
        where = f"on the virtual display {services.display}" if services.display else "offscreen"
        url = services.url

        before = None
        if args.before:
            before = (os.path.join(args.before, "src", "wavelark"), os.path.join(args.before, "tools", "wavelark-play"))
            if not all(os.access(path, os.X_OK) for path in before):
                sys.exit(f"no earlier build in {args.before}")
        players = [
            Player("wavelark", [program, "-v10", "-s1"], program_env, timed=True),
            Player("wavelark-play", [tool, url, "30"], timed=True),
            Player("mpv", ["mpv", "--no-config", "--no-video", "--ao=pulse", "--really-quiet", url]),
        ]
        if before:
            # Timed like this build's, so both pay the same for their marks.
            players += [Player("wavelark before", [before[0], "-v10", "-s1"], program_env, timed=True),
                        Player("play before", [before[1], url, "30"], timed=True)]
        if not args.skip_ffplay:
            players.append(Player("ffplay", ["ffplay", "-nodisp", "-autoexit", "-loglevel", "quiet", url]))

        print(f"First sound from the process's start on {url}, {args.runs} rounds "
              f"(the program {where}):")
        results = {p.name: [] for p in players}
        breakdowns = {p.name: [] for p in players}
        for _ in range(args.runs):
            first_sound_round(services, monitor, players, results, breakdowns)
        for player in players:
            print(f"  {player.name:14} {describe(results[player.name])}")
        mpv = median(results["mpv"])
        for name in [p.name for p in players if p.name.startswith(("wavelark", "play"))]:
            goal = "   (goal: at most 0.50)" if name in ("wavelark", "wavelark-play") else ""
            print(f"  {name} / mpv: {ratio(median(results[name]), mpv)}{goal}")
        for name in ("wavelark", "wavelark-play"):
            print_breakdown(name, breakdowns[name])

        fast_home = program_home(folder, "home-fast", services.fast_url)
        fast_players = [
            Player("wavelark", [program, "-v10", "-s1"], dict(program_env, WAVELARK_HOME=fast_home + "/"), timed=True),
            Player("wavelark-play", [tool, services.fast_url, "30"], timed=True),
            Player("mpv", ["mpv", "--no-config", "--no-video", "--ao=pulse", "--really-quiet", services.fast_url]),
        ]
        if before:
            fast_players += [Player("wavelark before", [before[0], "-v10", "-s1"],
                                    dict(program_env, WAVELARK_HOME=fast_home + "/"), timed=True),
                             Player("play before", [before[1], services.fast_url, "30"], timed=True)]
        print(f"First sound from the process's start on a server that answers at once ({services.fast_url}), "
              f"{args.runs} rounds:")
        fast = {p.name: [] for p in fast_players}
        fast_breakdowns = {p.name: [] for p in fast_players}
        for _ in range(args.runs):
            first_sound_round(services, monitor, fast_players, fast, fast_breakdowns)
        for player in fast_players:
            print(f"  {player.name:14} {describe(fast[player.name])}")
        fast_mpv = median(fast["mpv"])
        for name in [p.name for p in fast_players if p.name != "mpv"]:
            goal = "   (goal: at most 0.50)" if name in ("wavelark", "wavelark-play") else ""
            print(f"  {name} / mpv: {ratio(median(fast[name]), fast_mpv)}{goal}")
        for name in ("wavelark", "wavelark-play"):
            print_breakdown(name, fast_breakdowns[name])

        # On Icecast and on the servers that answer at once: on Icecast the
        # new station waits for the server's own steps (its answer, then its
        # burst) as every player does; there, the player's part shows.
        fast_home_ab = program_home(folder, "home-fast-ab", services.fast_url, services.fast_other_url)
        for title, a, b, home_ab, mpv_start in (
                ("on Icecast", url, services.other_url, home, mpv),
                ("on the servers that answer at once", services.fast_url, services.fast_other_url, fast_home_ab,
                 fast_mpv)):
            env_ab = dict(program_env, WAVELARK_HOME=home_ab + "/")
            print(f"Station change A -> B {title}, {args.runs} runs each (from the change):")
            changes = [("wavelark-play", Player("wavelark-play", [tool, "--changes", a, "30"], timed=True, stdin=True),
                        change_by_stdin(b))]
            if services.display and shutil.which("xdotool"):
                changes.append(("wavelark", Player("wavelark", [program, "-v10", "-s1"], env_ab, timed=True),
                                change_by_click(services)))
                if before:
                    changes.append(("wavelark before", Player("wavelark before", [before[0], "-v10", "-s1"], env_ab),
                                    change_by_click(services)))
            else:
                print("  (the program's station change needs Xvfb and xdotool)")
            for name, player, change in changes:
                new, old, engine = [], [], []
                for _ in range(args.runs):
                    n, o, e = station_change(services, monitor, player, change)
                    new.append(n)
                    old.append(o)
                    engine.append(e)
                print(f"  {name:14} new station heard: {describe(new)}")
                print(f"  {'':14} old station silent: {describe(old)}")
                if any(e is not None for e in engine):
                    print(f"  {'':14} new station heard after the engine freed the old one: {describe(engine)}")
                print(f"  {'':14} new station / mpv's start there: {ratio(median(new), mpv_start)}"
                      "   (goal: at most 0.50)")

        print(f"Resources over {args.seconds} s of playback, side by side:")
        side_by_side = [
            Player("wavelark", [program, "-v10", "-s1"], program_env),
            Player("wavelark-play", [tool, url, str(args.seconds + 30)]),
            Player("mpv", ["mpv", "--no-config", "--no-video", "--ao=pulse", "--really-quiet", url]),
        ]
        if before:
            # A program folder of its own: two programs in one folder would
            # share a recording buffer.
            home_before = program_home(folder, "home-before", services.url, services.other_url)
            side_by_side += [Player("wavelark before", [before[0], "-v10", "-s1"],
                                    dict(program_env, WAVELARK_HOME=home_before + "/")),
                             Player("play before", [before[1], url, str(args.seconds + 30)])]
        usage = usage_side_by_side(services, side_by_side, args.seconds)
        for name, (cpu, rss) in usage.items():
            print(f"  {name:14} CPU {cpu:.2f} s ({100 * cpu / args.seconds:.1f} %), peak RSS {rss:.1f} MB")
        mpv_cpu, mpv_rss = usage["mpv"]
        for name in [n for n in usage if n != "mpv"]:
            cpu, rss = usage[name]
            goal = " (goal: at most 0.35)" if name in ("wavelark", "wavelark-play") else ""
            print(f"  {name} / mpv: CPU {ratio(cpu, mpv_cpu)}{goal}, RSS {ratio(rss, mpv_rss)}"
                  f"{' (goal: at most 0.80)' if goal else ''}")
    finally:
        if monitor:
            monitor.close()
        if services:
            services.close()
        shutil.rmtree(folder, ignore_errors=True)
        print(f"load average at the end: {load_average()}")


if __name__ == "__main__":
    main()
