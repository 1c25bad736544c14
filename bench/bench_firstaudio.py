#!/usr/bin/env python3
"""Time to first audio, CPU and memory: wavelark-play against mpv and ffplay.

Sets up a private PulseAudio with a null sink and a local Icecast mount fed
by ffmpeg, then for each player measures, 5 runs each, the time from start
to the first non-silent block on the null sink's monitor; then CPU seconds
and peak RSS of 60 s of playback for wavelark-play and mpv.

    bench/bench_firstaudio.py [PATH/TO/wavelark-play] [--runs N] [--seconds S]
"""
import argparse
import os
import pwd
import grp
import shutil
import signal
import socket
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

SILENCE_THRESHOLD = 1000  # 16-bit sample value; the tone peaks near 16000


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(predicate, timeout):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        if predicate():
            return True
        time.sleep(0.05)
    return False


def port_accepts(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=0.5):
            return True
    except OSError:
        return False


class Services:
    """PulseAudio with a null sink, Icecast, and an ffmpeg source, by PID."""

    def __init__(self, folder):
        self.folder = folder
        self.processes = []
        os.chmod(folder, 0o755)
        runtime = os.path.join(folder, "pulse")
        os.mkdir(runtime, 0o700)
        self.env = dict(os.environ, XDG_RUNTIME_DIR=runtime, PULSE_SERVER="unix:" + runtime + "/native")
        self.start(["pulseaudio", "--daemonize=no", "--system=false", "-n", "--exit-idle-time=-1",
                    "--disallow-exit", "--disable-shm=yes",
                    "--load=module-null-sink sink_name=wl_null sink_properties=device.description=BenchNull "
                    "rate=44100 channels=2",
                    "--load=module-native-protocol-unix socket=" + runtime + "/native auth-anonymous=1",
                    "--log-target=file:" + runtime + "/pulse.log"])
        if not wait_for(lambda: subprocess.run(["pactl", "info"], env=self.env,
                                               capture_output=True).returncode == 0, 15):
            raise RuntimeError("PulseAudio did not start")

        song = os.path.join(folder, "song.mp3")
        sox = subprocess.Popen(["sox", "-q", "-n", "-r", "44100", "-c", "2", "-b", "16", "-t", "wav", "-",
                                "synth", "60", "sine", "440", "vol", "0.5"], stdout=subprocess.PIPE)
        subprocess.run(["lame", "--quiet", "-b", "128", "--cbr", "-", song], stdin=sox.stdout, check=True,
                       stderr=subprocess.DEVNULL)
        sox.wait()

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
            f.write(f"""<icecast><limits><clients>20</clients><sources>2</sources>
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
        if not wait_for(lambda: port_accepts(self.port), 15):
            raise RuntimeError("Icecast did not start")
        self.url = f"http://127.0.0.1:{self.port}/bench.mp3"
        self.start(["ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-re", "-stream_loop", "-1",
                    "-i", song, "-c:a", "copy", "-content_type", "audio/mpeg", "-f", "mp3",
                    f"icecast://source:{password}@127.0.0.1:{self.port}/bench.mp3"])

        def mounted():
            try:
                with urllib.request.urlopen(self.url, timeout=2) as response:
                    return response.status == 200 and len(response.read(1000)) > 0
            except OSError:
                return False
        if not wait_for(mounted, 20):
            raise RuntimeError("the Icecast mount did not come up")
        time.sleep(2)  # a few seconds of burst in the server's queue, as on a real station

    def start(self, argv):
        process = subprocess.Popen(argv, env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.processes.append(process)
        return process

    def close(self):
        for process in reversed(self.processes):
            process.terminate()
            try:
                process.wait(5)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()


class Monitor:
    """A running capture of the null sink's monitor; notes the first loud block after arm()."""

    def __init__(self, env):
        self.process = subprocess.Popen(["parec", "--device=wl_null.monitor", "--latency-msec=20", "--raw",
                                         "--format=s16le", "--rate=44100", "--channels=2"],
                                        env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.flowing = threading.Event()
        self.armed_at = None
        self.loud_at = None
        self.lock = threading.Lock()
        self.thread = threading.Thread(target=self.read, daemon=True)
        self.thread.start()

    def read(self):
        while True:
            block = self.process.stdout.read1(4096)
            if not block:
                return
            now = time.monotonic()
            self.flowing.set()
            with self.lock:
                if self.armed_at is None or self.loud_at is not None:
                    continue
            samples = struct.unpack_from(f"<{len(block) // 2}h", block)
            if max(abs(s) for s in samples) > SILENCE_THRESHOLD:
                with self.lock:
                    self.loud_at = now

    def arm(self):
        with self.lock:
            self.armed_at = time.monotonic()
            self.loud_at = None
        return self.armed_at

    def first_audio(self, timeout):
        if not wait_for(lambda: self.loud_at is not None, timeout):
            return None
        return self.loud_at - self.armed_at

    def close(self):
        self.process.terminate()
        self.process.wait()


def time_first_audio(services, argv, runs):
    times = []
    for _ in range(runs):
        monitor = Monitor(services.env)
        if not monitor.flowing.wait(10):
            raise RuntimeError("the monitor delivers nothing")
        time.sleep(0.3)
        monitor.arm()
        player = subprocess.Popen(argv, env=services.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        elapsed = monitor.first_audio(15)
        player.terminate()
        try:
            player.wait(5)
        except subprocess.TimeoutExpired:
            player.kill()
            player.wait()
        monitor.close()
        times.append(elapsed)
        time.sleep(0.5)
    return times


def usage_over(services, argv, seconds, stop_after=None):
    """CPU seconds and peak RSS (MB) of a child playing for `seconds`."""
    player = subprocess.Popen(argv, env=services.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    if stop_after is not None:
        time.sleep(stop_after)
        player.send_signal(signal.SIGTERM)
    _, _, usage = os.wait4(player.pid, 0)
    player.returncode = 0
    return usage.ru_utime + usage.ru_stime, usage.ru_maxrss / 1024


def describe(times):
    good = [t for t in times if t is not None]
    if not good:
        return "no audio", None
    text = "median %.3f s, min %.3f, max %.3f" % (statistics.median(good), min(good), max(good))
    if len(good) < len(times):
        text += f" ({len(times) - len(good)} runs without audio)"
    return text, statistics.median(good)


def main():
    parser = argparse.ArgumentParser()
    default_tool = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "build", "tools", "wavelark-play")
    parser.add_argument("tool", nargs="?", default=default_tool)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--seconds", type=int, default=60)
    args = parser.parse_args()
    tool = os.path.abspath(args.tool)
    if not os.access(tool, os.X_OK):
        sys.exit(f"no wavelark-play at {tool}")

    folder = tempfile.mkdtemp(prefix="wavelark-bench-")
    services = None
    try:
        services = Services(folder)
        url = services.url
        players = [
            ("wavelark-play", [tool, url, "20"]),
            ("mpv", ["mpv", "--no-config", "--no-video", "--ao=pulse", "--really-quiet", url]),
            ("ffplay", ["ffplay", "-nodisp", "-autoexit", "-loglevel", "quiet", url]),
        ]
        results = {}
        print(f"First audio on {url}, {args.runs} runs each:")
        for name, argv in players:
            text, median = describe(time_first_audio(services, argv, args.runs))
            results[name] = median
            print(f"  {name:14} {text}")
        ours = results["wavelark-play"]
        for name in ("mpv", "ffplay"):
            if ours and results[name]:
                print(f"  {name} / wavelark-play: {results[name] / ours:.2f}x")

        print(f"Resources over {args.seconds} s of playback:")
        cpu, rss = usage_over(services, [tool, url, str(args.seconds)], args.seconds)
        print(f"  wavelark-play  CPU {cpu:.2f} s ({100 * cpu / args.seconds:.1f} %), peak RSS {rss:.1f} MB")
        mpv_cpu, mpv_rss = usage_over(services, players[1][1], args.seconds, stop_after=args.seconds)
        print(f"  mpv            CPU {mpv_cpu:.2f} s ({100 * mpv_cpu / args.seconds:.1f} %), "
              f"peak RSS {mpv_rss:.1f} MB")
        if mpv_cpu > 0 and mpv_rss > 0:
            print(f"  wavelark-play / mpv: CPU {cpu / mpv_cpu:.2f}x, RSS {rss / mpv_rss:.2f}x")
    finally:
        if services:
            services.close()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
