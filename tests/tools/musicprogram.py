#!/usr/bin/env python3
"""An ICY station playing a program of songs with known boundaries, its titles
sent early or late by a chosen offset, as real stations send them.

    musicprogram.py PORT [options]      (binds 127.0.0.1:PORT)

Options:
  --songs N          songs in the program (default 5, at most 24)
  --song-seconds S   seconds from one boundary to the next (default 14)
  --kinds LIST       the boundary after song 1, 2 ...: "pause" (a short
                     silence) or "crossfade" (the songs overlap, no silence),
                     comma-separated; the last one given goes on for the rest
                     (default pause)
  --pause S          seconds of silence at a pause (default 0.6)
  --crossfade S      seconds the songs overlap at a crossfade (default 2)
  --offset S         a title is sent this late after its boundary (negative:
                     early; default 0)
  --jitter S         and a further random shift within +-S (default 0)
  --seed N           of that shift (default 1)
  --promo K          in the middle of song K, another title (--promo-title)
                     for --promo-seconds, then song K's title again, with
                     no pause in the music
  --promo-title T    (default "Now on air: Wavelark FM")
  --promo-seconds S  (default 4)
  --metaint N        audio bytes between metadata blocks (default 8192)
  --once             play the program once, then close the connection
                     (default: loop over it for as long as the client listens)
  --speed X          pace at X times real time (default 1; 0 sends at full speed)
  --burst N          bytes sent at once on connect before pacing starts
                     (default 65536, as Icecast's burst-on-connect)
  --expect DIR       write there what a listener should get (below) and,
                     once the server listens, DIR/ready

The music: song k is a tone of its own (300 + 125 (k - 1) Hz, with a quiet
octave above it) whose loudness swells and falls 2.5 times a second, at
about -8 dBFS. Pauses and crossfades are centred on their boundaries; a
crossfade keeps the loudness even (equal power), so only a pause is quiet.
The program starts and ends with half a pause, so when it loops the seam is
a pause too. The whole program is ONE CBR 128 kbit/s MP3 (lame, no Xing
frame, no tags), so each boundary lies inside the audio, in the middle of an
MP3 frame as often as not.

Times are seconds of the decoded program (lame's encoder delay included, so
a time is where a decoder of the stream puts the sound). A boundary is placed
on a metadata slot of a listener's stream (a multiple of metaint audio bytes,
the stream starting with the program's first byte), so that with offset and
jitter 0 each title's block sits in the very middle of its pause.

The stream: every listener gets the program from its first byte (looping
unless --once), a metadata block after each metaint audio bytes. The first
block names song 1; a title is sent in the block nearest to its boundary +
offset + jitter, every other block is empty.

--expect DIR writes:
  program.mp3    the program as encoded (one loop)
  program.json   {"metaint", "bytes_per_second", "program": {"seconds", "bytes"},
                  "songs": [{"song", "title", "frequency", "start", "end"}] (start
                  and end of its sound), "boundaries": [{"after" (song), "kind",
                  "seconds", "byte" (the frame boundary nearest it)}],
                  "titles": [{"title", "song" (null for the promo), "slot",
                  "byte", "seconds"}] (blocks with a title in the first loop
                  and the first of the next, in stream bytes and times),
                  "pieces": [{"title", "file", "start", "end"}] (stream
                  audio bytes)}
  pieceN.bin     N from 1: the audio bytes a listener gets from one title's
                 block to the next's (the first from the stream's start),
                 each block's place carried on to the end of the MP3 frame
                 it interrupts: what a recorder that cuts at the blocks, on
                 whole frames, saves
  titles.txt     the pieces' titles, one a line
"""
import argparse
import array
import bisect
import json
import math
import os
import random
import socket
import socketserver
import subprocess
import sys
import tempfile
import threading
import time
import wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from icysongs import frame_length, meta_block  # noqa: E402

RATE = 44100
BYTES_PER_SECOND = 16000  # 128 kbit/s
SAMPLES_PER_FRAME = 1152
# lame's encoder delay and the decoder's together: where a decoder puts the
# first sample given to lame.
CODEC_DELAY_SAMPLES = 1105
BASE_HZ = 300
STEP_HZ = 125
SWELL_HZ = 2.5
# One swell period holds whole periods of every tone (all multiples of 2.5 Hz),
# so a song's samples are one period's table repeated.
CYCLE_SAMPLES = int(RATE / SWELL_HZ)
PEAK = 0.5 * 32767
EDGE_SECONDS = 0.01  # fade at a pause's edges, against clicks
MAX_SONGS = 24


def song_frequency(k):
    return BASE_HZ + STEP_HZ * (k - 1)


def song_cycle(k):
    f = song_frequency(k)
    table = array.array("h", bytes(2 * CYCLE_SAMPLES))
    for n in range(CYCLE_SAMPLES):
        t = n / RATE
        swell = 0.775 + 0.225 * math.sin(2 * math.pi * SWELL_HZ * t)
        tone = (math.sin(2 * math.pi * f * t) + 0.25 * math.sin(2 * math.pi * 2 * f * t)) / 1.25
        table[n] = int(round(PEAK * swell * tone))
    return table


class Program:
    """The music, its boundaries and the titles' places in a listener's stream."""

    def __init__(self, args, folder):
        self.metaint = args.metaint
        self.count = args.songs
        self.titles = ["Artist %d - Song %d" % (k, k) for k in range(1, self.count + 1)]
        kinds = args.kinds.split(",")
        self.kinds = [kinds[min(i, len(kinds) - 1)] for i in range(self.count - 1)] + ["pause"]
        for kind in self.kinds:
            if kind not in ("pause", "crossfade"):
                raise SystemExit("unknown boundary kind: %s" % kind)
        slot_seconds = self.metaint / BYTES_PER_SECOND
        # Boundary k (after song k, k = 1..count) in decoded seconds, on a slot.
        self.boundaries = [round(k * args.song_seconds / slot_seconds) * slot_seconds
                           for k in range(1, self.count + 1)]
        self.pause = args.pause
        self.crossfade = args.crossfade
        self.spans = []  # each song's sound: (start, end) in decoded seconds
        for k in range(self.count):
            start = 0.0 if k == 0 else self.boundaries[k - 1]
            end = self.boundaries[k]
            lead = self.pause / 2 if k == 0 or self.kinds[k - 1] == "pause" else -self.crossfade / 2
            tail = self.pause / 2 if self.kinds[k] == "pause" else -self.crossfade / 2
            self.spans.append((start + lead, end - tail))
        self.mp3 = os.path.join(folder, "program.mp3")
        self.encode(folder)
        with open(self.mp3, "rb") as f:
            self.data = f.read()
        self.frames = []  # byte offset of each frame
        at = 0
        while at < len(self.data):
            length = frame_length(self.data, at)
            if length == 0:
                raise SystemExit("program.mp3: no MP3 frame at byte %d" % at)
            self.frames.append(at)
            at += length
        self.seconds = len(self.frames) * SAMPLES_PER_FRAME / RATE
        self.args = args
        self.events = {}  # slot -> (title, song), loop by loop as the stream gets there
        self.loops_known = 0
        self.lock = threading.Lock()

    def encode(self, folder):
        end = self.boundaries[-1]
        total = int(round(end * RATE)) - CODEC_DELAY_SAMPLES
        pcm = array.array("h", bytes(2 * total))
        for k, (start, stop) in enumerate(self.spans):
            cycle = song_cycle(k + 1)
            a = max(0, int(round(start * RATE)) - CODEC_DELAY_SAMPLES)
            b = min(total, int(round(stop * RATE)) - CODEC_DELAY_SAMPLES)
            fade_in = self.fade_samples(k == 0 or self.kinds[k - 1] == "pause")
            fade_out = self.fade_samples(self.kinds[k] == "pause")
            steady_a, steady_b = a + fade_in, b - fade_out
            reps = (steady_b - steady_a) // CYCLE_SAMPLES + 2
            phase = steady_a % CYCLE_SAMPLES
            pcm[steady_a:steady_b] = (cycle * reps)[phase:phase + steady_b - steady_a]
            # Equal-power fades (a quarter sine), added to what is there: the
            # other song's fade in a crossfade.
            for n in range(a, steady_a):
                gain = math.sin(math.pi / 2 * (n - a + 0.5) / fade_in)
                pcm[n] = max(-32768, min(32767, pcm[n] + int(round(cycle[n % CYCLE_SAMPLES] * gain))))
            for n in range(steady_b, b):
                gain = math.cos(math.pi / 2 * (n - steady_b + 0.5) / fade_out)
                pcm[n] = max(-32768, min(32767, pcm[n] + int(round(cycle[n % CYCLE_SAMPLES] * gain))))
        stereo = array.array("h", bytes(4 * total))
        stereo[0::2] = pcm
        stereo[1::2] = pcm
        if sys.byteorder != "little":
            stereo.byteswap()
        wav = os.path.join(folder, "program.wav")
        with wave.open(wav, "wb") as w:
            w.setnchannels(2)
            w.setsampwidth(2)
            w.setframerate(RATE)
            w.writeframes(stereo.tobytes())
        # -t: no Xing/LAME frame; no tag options: no ID3 tags.
        subprocess.run(["lame", "--quiet", "-b", "128", "--cbr", "-t", wav, self.mp3], check=True)
        os.remove(wav)

    def fade_samples(self, at_pause):
        return int(round((EDGE_SECONDS if at_pause else self.crossfade) * RATE))

    # Times and bytes of a listener's stream: loop n of the program starts at
    # n x its seconds and n x its bytes.
    def byte_at(self, seconds):
        loop, within = divmod(seconds, self.seconds)
        position = within * RATE / SAMPLES_PER_FRAME
        frame = min(int(position), len(self.frames) - 1)
        start = self.frames[frame]
        end = self.frames[frame + 1] if frame + 1 < len(self.frames) else len(self.data)
        return int(loop) * len(self.data) + start + (position - frame) * (end - start)

    def seconds_at(self, byte):
        loop, within = divmod(byte, len(self.data))
        lo = bisect.bisect_right(self.frames, within) - 1
        start = self.frames[lo]
        end = self.frames[lo + 1] if lo + 1 < len(self.frames) else len(self.data)
        return loop * self.seconds + (lo + (within - start) / (end - start)) * SAMPLES_PER_FRAME / RATE

    def frame_end(self, byte):
        """The first frame boundary of the stream at or after `byte`."""
        loop, within = divmod(byte, len(self.data))
        at = bisect.bisect_left(self.frames, within)
        return loop * len(self.data) + (self.frames[at] if at < len(self.frames) else len(self.data))

    def frame_byte_near(self, seconds):
        frame = min(int(round(seconds * RATE / SAMPLES_PER_FRAME)), len(self.frames) - 1)
        return self.frames[frame]

    def title_events(self, loop):
        """[(slot, title, song or None)]: the blocks of loop `loop` of the
        program that carry a title. Slot j is the block after j x metaint
        audio bytes."""
        args = self.args
        rng = random.Random(args.seed * 1000003 + loop)
        wanted = []  # (seconds, title, song)
        base = loop * self.seconds
        for k in range(self.count):
            # The boundary before song k + 1; before song 1 it is the loop's
            # seam (on the first loop, the first block names song 1 anyway).
            if k == 0 and loop == 0:
                continue
            at = base + (self.boundaries[k - 1] if k else 0.0)
            shift = args.offset + (rng.uniform(-args.jitter, args.jitter) if args.jitter else 0.0)
            wanted.append((at + shift, self.titles[k], k + 1))
        if args.promo:
            start, stop = self.spans[args.promo - 1]
            middle = base + (start + stop) / 2
            wanted.append((middle - args.promo_seconds / 2, args.promo_title, None))
            wanted.append((middle + args.promo_seconds / 2, self.titles[args.promo - 1], args.promo))
        events = [(1, self.titles[0], 1)] if loop == 0 else []
        for seconds, title, song in sorted(wanted):
            events.append((max(1, int(round(self.byte_at(max(0.0, seconds)) / self.metaint))), title, song))
        return events

    def event_at(self, slot):
        """(title, song) of the block at `slot`, None for an empty block."""
        # A title of the next loop may come early, before this one ends.
        needed = (slot * self.metaint) // len(self.data) + 1
        if self.args.once:
            needed = 0  # no next loop, no early title of it
        while self.loops_known <= needed:
            for at, title, song in self.title_events(self.loops_known):
                self.events[at] = (title, song)
            self.loops_known += 1
        return self.events.get(slot)

    def stream_audio(self, start, length):
        """Audio bytes [start, start + length) of a listener's stream."""
        out = bytearray()
        size = len(self.data)
        while length > 0:
            at = start % size
            part = self.data[at:at + length]
            out += part
            start += len(part)
            length -= len(part)
        return bytes(out)

    def write_expectation(self, folder, once):
        limit = len(self.data)
        self.event_at(1)
        slots = sorted(slot for slot in self.events if slot * self.metaint < 2 * limit)
        # The titles of the first loop and the first one after it.
        shown = [s for s in slots if s * self.metaint < limit]
        if not once:
            shown += [s for s in slots if s * self.metaint >= limit][:1]
        titles = []
        pieces = []
        for i, slot in enumerate(shown):
            title, song = self.events[slot]
            byte = slot * self.metaint
            titles.append({"title": title, "song": song, "slot": slot, "byte": byte, "seconds": self.seconds_at(byte)})
            if byte >= limit:
                break
            start = 0 if i == 0 else self.frame_end(byte)
            end = self.frame_end(shown[i + 1] * self.metaint) if i + 1 < len(shown) else limit
            name = "piece%d.bin" % (len(pieces) + 1)
            with open(os.path.join(folder, name), "wb") as f:
                f.write(self.stream_audio(start, end - start))
            pieces.append({"title": title, "file": name, "start": start, "end": end})
        with open(os.path.join(folder, "titles.txt"), "w", encoding="utf-8") as f:
            f.write("".join(p["title"] + "\n" for p in pieces))
        info = {
            "metaint": self.metaint,
            "bytes_per_second": BYTES_PER_SECOND,
            "program": {"seconds": self.seconds, "bytes": len(self.data)},
            "songs": [{"song": k + 1, "title": self.titles[k], "frequency": song_frequency(k + 1),
                       "start": self.spans[k][0], "end": self.spans[k][1]} for k in range(self.count)],
            "boundaries": [{"after": k + 1, "kind": self.kinds[k], "seconds": self.boundaries[k],
                            "byte": self.frame_byte_near(self.boundaries[k])} for k in range(self.count)],
            "titles": titles,
            "pieces": pieces,
        }
        with open(os.path.join(folder, "program.json"), "w", encoding="utf-8") as f:
            json.dump(info, f, indent=1)

    def chunks(self, with_meta, once):
        """The stream body: audio periods and, after each, its block."""
        m = self.metaint
        slot = 0
        while True:
            start = slot * m
            if once and start >= len(self.data):
                return
            length = min(m, len(self.data) - start) if once else m
            yield self.stream_audio(start, length)
            if length < m:
                return  # the end of the program, inside a period
            slot += 1
            if with_meta:
                with self.lock:
                    event = self.event_at(slot)
                yield meta_block(event[0] if event else None)


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        program = self.server.program
        args = self.server.args
        request = b""
        while b"\r\n\r\n" not in request and b"\n\n" not in request:
            part = self.request.recv(4096)
            if not part:
                return
            request += part
        sys.stderr.write("request: %s\n" % request.split(b"\r\n", 1)[0].decode("latin-1"))
        sys.stderr.flush()
        with_meta = b"icy-metadata:1" in request.lower().replace(b" ", b"")
        head = ["HTTP/1.0 200 OK", "Content-Type: audio/mpeg", "icy-br:128", "icy-name:Music Program"]
        if with_meta:
            head.append("icy-metaint:%d" % program.metaint)
        try:
            self.request.sendall(("\r\n".join(head) + "\r\n\r\n").encode("ascii"))
            start = time.monotonic()
            sent = 0
            for chunk in program.chunks(with_meta, args.once):
                self.request.sendall(chunk)
                sent += len(chunk)
                if args.speed > 0 and sent > args.burst:
                    due = start + (sent - args.burst) / (BYTES_PER_SECOND * args.speed)
                    delay = due - time.monotonic()
                    if delay > 0:
                        time.sleep(delay)
        except (BrokenPipeError, ConnectionResetError, socket.timeout):
            pass


class Server(socketserver.ThreadingTCPServer):
    allow_reuse_address = True
    daemon_threads = True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("port", type=int)
    parser.add_argument("--songs", type=int, default=5)
    parser.add_argument("--song-seconds", type=float, default=14.0)
    parser.add_argument("--kinds", default="pause")
    parser.add_argument("--pause", type=float, default=0.6)
    parser.add_argument("--crossfade", type=float, default=2.0)
    parser.add_argument("--offset", type=float, default=0.0)
    parser.add_argument("--jitter", type=float, default=0.0)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--promo", type=int)
    parser.add_argument("--promo-title", default="Now on air: Wavelark FM")
    parser.add_argument("--promo-seconds", type=float, default=4.0)
    parser.add_argument("--metaint", type=int, default=8192)
    parser.add_argument("--once", action="store_true")
    parser.add_argument("--speed", type=float, default=1.0)
    parser.add_argument("--burst", type=int, default=65536)
    parser.add_argument("--expect")
    args = parser.parse_args()
    if not 2 <= args.songs <= MAX_SONGS:
        parser.error("--songs: from 2 to %d" % MAX_SONGS)
    if args.promo is not None and not 1 <= args.promo <= args.songs:
        parser.error("--promo: a song of the program")
    if args.song_seconds < max(args.pause, args.crossfade) + 2 * EDGE_SECONDS + 1:
        parser.error("--song-seconds: too short for its pauses and crossfades")

    work = args.expect or tempfile.mkdtemp(prefix="musicprogram-")
    os.makedirs(work, exist_ok=True)
    program = Program(args, work)
    server = Server(("127.0.0.1", args.port), Handler)
    server.program = program
    server.args = args
    if args.expect:
        program.write_expectation(args.expect, args.once)
        open(os.path.join(args.expect, "ready"), "w").close()
    sys.stdout.flush()
    server.serve_forever()


if __name__ == "__main__":
    main()
