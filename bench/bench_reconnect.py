#!/usr/bin/env python3
"""A station that breaks: how long until it is heard again, and what the recording keeps.

Sets up a private PulseAudio with a null sink and a small station of its own
on loopback that breaks its first connection (a TCP reset, in the middle of
an MP3 frame) after a few seconds and answers the next one at once. The first
connection plays a 440 Hz tone on the left channel, the next one 660 Hz on
the right, so the null sink's monitor tells them apart. Each round starts the
whole program (build/src/wavelark -v10 -s1 -r1, offscreen, a program folder
of its own) and measures, from the moment the server broke the connection:

  sound again   the first loud block of the new connection's tone
  old silent    the last loud block of the old tone (what the engine still
                had buffered plays on until the new connection is opened)

and, once the program has been closed, the recording it saved: the bytes of
the first connection, then those of the second from its first whole frame
(the second connection starts 1000 bytes into its file, inside a frame).

    bench/bench_reconnect.py [--build DIR] [--runs N] [--play SECONDS]
"""
import argparse
import glob
import os
import socket
import socketserver
import struct
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bench_firstaudio import Monitor, describe, free_port, heard_a, heard_b, stop_process, wait_for  # noqa: E402

BYTES_PER_SECOND = 16000  # 128 kbit/s
BURST = 65536
RESUME_OFFSET = 1000  # the second connection begins inside a frame
SECOND_BYTES = 6 * BYTES_PER_SECOND  # then it holds the connection open, silent


def make_song(folder, name, frequency, remix):
    path = os.path.join(folder, name + ".mp3")
    sox = subprocess.Popen(["sox", "-q", "-n", "-r", "44100", "-c", "2", "-b", "16", "-t", "wav", "-",
                            "synth", "30", "sine", str(frequency), "vol", "0.5", "remix"] + remix.split(),
                           stdout=subprocess.PIPE)
    subprocess.run(["lame", "--quiet", "-b", "128", "--cbr", "-t", "-", path], stdin=sox.stdout, check=True,
                   stderr=subprocess.DEVNULL)
    sox.wait()
    with open(path, "rb") as f:
        return f.read()


class BreakingStation(socketserver.ThreadingTCPServer):
    """Connection 1 sends song A paced after a burst and breaks after `play`
    seconds; every later one sends song B from RESUME_OFFSET at once."""
    allow_reuse_address = True
    daemon_threads = True

    def __init__(self, port, song_a, song_b, play):
        super().__init__(("127.0.0.1", port), StationHandler)
        self.song_a, self.song_b, self.play = song_a, song_b, play
        self.lock = threading.Lock()
        self.reset_round()

    def reset_round(self):
        with self.lock:
            self.connections = 0
            self.broke_at = None
            self.sent_first = 0
            self.sent_second = 0


class StationHandler(socketserver.BaseRequestHandler):
    def handle(self):
        station = self.server
        request = b""
        while b"\r\n\r\n" not in request:
            part = self.request.recv(4096)
            if not part:
                return
            request += part
        with station.lock:
            station.connections += 1
            first = station.connections == 1
        self.request.sendall(b"HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\nicy-br:128\r\n\r\n")
        self.request.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        try:
            if first:
                self.first_connection(station)
            else:
                body = station.song_b[RESUME_OFFSET:RESUME_OFFSET + SECOND_BYTES]
                self.request.sendall(body)
                with station.lock:
                    station.sent_second = len(body)
                time.sleep(3600)
        except OSError:
            pass

    def first_connection(self, station):
        song = station.song_a
        start = time.monotonic()
        # Not on a frame boundary: the break cuts a frame in two.
        total = BURST + int(station.play * BYTES_PER_SECOND) + 123
        sent = 0
        while sent < total:
            step = min(4096, total - sent)
            self.request.sendall(song[sent:sent + step])
            sent += step
            due = start + max(0, sent - BURST) / BYTES_PER_SECOND
            if due > time.monotonic():
                time.sleep(due - time.monotonic())
        with station.lock:
            station.sent_first = sent
            station.broke_at = time.monotonic()
        self.request.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))


def first_frame(song, offset):
    """Start of the first frame at or after `offset`, walking the frames from the start
    (lame's 128 kbit/s MPEG-1 layer III at 44.1 kHz: 417 bytes, 418 with padding)."""
    at = 0
    while at < offset:
        if song[at] != 0xFF or song[at + 2] >> 4 != 9 or (song[at + 2] >> 2) & 3 != 0:
            raise RuntimeError("not a 128 kbit/s 44.1 kHz frame at %d" % at)
        at += 417 + ((song[at + 2] >> 1) & 1)
    return at


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.path.join(here, "..", "build"))
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--play", type=float, default=4.0, help="seconds the first connection plays")
    args = parser.parse_args()
    program = os.path.abspath(os.path.join(args.build, "src", "wavelark"))
    if not os.access(program, os.X_OK):
        sys.exit(f"not built: {program}")

    folder = tempfile.mkdtemp(prefix="wavelark-bench-reconnect-")
    processes = []
    monitor = None
    station = None
    try:
        runtime = os.path.join(folder, "pulse")
        os.mkdir(runtime, 0o700)
        env = dict(os.environ, XDG_RUNTIME_DIR=runtime, PULSE_SERVER="unix:" + runtime + "/native",
                   QT_QPA_PLATFORM="offscreen")
        for name in ("DISPLAY", "WAYLAND_DISPLAY", "DBUS_SESSION_BUS_ADDRESS"):
            env.pop(name, None)
        processes.append(subprocess.Popen(
            ["pulseaudio", "--daemonize=no", "--system=false", "-n", "--exit-idle-time=-1", "--disallow-exit",
             "--disable-shm=yes",
             "--load=module-null-sink sink_name=wl_null rate=44100 channels=2",
             "--load=module-native-protocol-unix socket=" + runtime + "/native auth-anonymous=1"],
            env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        if not wait_for(lambda: subprocess.run(["pactl", "info"], env=env, capture_output=True).returncode == 0,
                        15, 0.1):
            raise RuntimeError("PulseAudio did not start")
        monitor = Monitor(env)

        song_a = make_song(folder, "a", 440, "1 0")
        song_b = make_song(folder, "b", 660, "0 1")
        port = free_port()
        station = BreakingStation(port, song_a, song_b, args.play)
        threading.Thread(target=station.serve_forever, daemon=True).start()
        url = f"http://127.0.0.1:{port}/live"

        again, silent, kept = [], [], []
        print(f"A station that breaks after {args.play:.0f} s and answers the next connection at once, "
              f"{args.runs} rounds (the whole program, offscreen, recording):")
        for round_number in range(args.runs):
            station.reset_round()
            home = os.path.join(folder, f"home{round_number}")
            os.makedirs(os.path.join(home, "music"))
            with open(os.path.join(home, "servers.lst"), "w") as f:
                f.write(f"[Server List]\nBreaking={url}\n")
            with open(os.path.join(home, "Wavelark.ini"), "w") as f:
                f.write(f"[Main Options]\nInput Device=0\nMusic Dir={home}/music/\n")
            start = time.monotonic()
            process = subprocess.Popen([program, "-v10", "-s1", "-r1"], env=dict(env, WAVELARK_HOME=home + "/"),
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            heard = monitor.wait_until(start, heard_a, 20)
            broke = wait_for(lambda: station.broke_at is not None, args.play + 30, 0.05) and station.broke_at
            back = monitor.wait_until(broke, heard_b, 40) if broke and heard else None
            buffer_path = os.path.join(home, "buffer.mp3")
            expected = station.sent_first + SECOND_BYTES  # at most; the partial frame is left out
            wait_for(lambda: os.path.exists(buffer_path) and os.path.getsize(buffer_path) >= expected - 1500
                     and station.sent_second > 0, 20, 0.1)
            time.sleep(0.5)
            stop_process(process)
            again.append(back - broke if back else None)
            silent.append(monitor.last_before(broke, back, heard_a) - broke if back else None)
            saved = sorted(glob.glob(os.path.join(home, "music", "*.mp3")))
            if saved and back:
                with open(saved[0], "rb") as f:
                    data = f.read()
                audio = data[:-128] if data[-128:-125] == b"TAG" else data
                first = song_a[:station.sent_first]
                frame = first_frame(song_b, RESUME_OFFSET)
                second = song_b[frame:RESUME_OFFSET + station.sent_second]
                exact = audio == first + second
                kept.append((len(first), station.sent_second, len(audio) - len(first), frame - RESUME_OFFSET, exact))
        print(f"  sound again after the break      {describe(again)}   (goal: first attempt under 1.5 s)")
        print(f"  old station heard after the break {describe(silent)}")
        for before, sent, after, skipped, exact in kept:
            print(f"  recording: {before} bytes before the break, {sent} sent after it, {after} kept "
                  f"({skipped} bytes of a cut frame left out): "
                  f"{'byte-exact' if exact else 'DIFFERS from what the server sent'}")
        if not kept:
            print("  recording: none saved")
    finally:
        if station:
            station.shutdown()
        if monitor:
            monitor.close()
        for process in reversed(processes):
            stop_process(process, timeout=5)


if __name__ == "__main__":
    main()
