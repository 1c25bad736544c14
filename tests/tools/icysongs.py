#!/usr/bin/env python3
"""An ICY stream server that plays known MP3 songs with titles at exact places.

    icysongs.py PORT SONG.mp3 [SONG.mp3 ...] [options]      (binds 127.0.0.1:PORT)

Options:
  --metaint N      audio bytes between metadata blocks (default 8192)
  --title TEXT     title of the next song, in order (repeat); songs without
                   one are called "Artist N - Song N" (N counted from 1).
                   Its bytes are sent as given, UTF-8 or not
  --once           play the songs once, then close the connection
                   (default: loop over them for as long as the client listens)
  --reset-after N  break the connection (a TCP reset) after N body bytes, as a
                   station that fails in mid-song
  --drop-after N   break the first connection (a TCP reset) after N body
                   bytes, then turn every connection away (a reset before
                   any answer) for --away seconds; the next connection goes
                   on with the stream where it was, as a live station does:
                   from the first metadata period after the drop (so the
                   bytes of the rest of that period are missed, and the new
                   connection begins in the middle of an MP3 frame). Its
                   first block names the song playing, as Icecast's does.
  --away S         seconds the station is gone after --drop-after (default 3)
  --resend N       with --drop-after, the next connection starts N metadata
                   periods before the one the drop fell in (no further back
                   than the start of that song) instead of after it, as
                   Icecast resends the seconds it queued to a new listener:
                   it repeats what the first connection sent last
  --no-meta        never send metadata, even to a client that asks for it,
                   as a station without song titles
  --no-pad         with --no-meta, send the songs as they are, end to end (a
                   chained Ogg stream whose songs name themselves); a new
                   listener starts with the first song, its headers first,
                   as Icecast sends an Ogg stream's headers to a listener
  --content-type T the answer's Content-Type (default audio/mpeg)
  --trickle-after N  after N body bytes, the first connection slows to
                   --trickle-rate bytes a second and stays open, as a station
                   whose source is dying; later connections go on with the
                   stream where it was (from the audio period after the last
                   one the slow connection reached), at the normal pace
  --trickle-rate B bytes a second once a connection trickles (default 1)
  --trickle-all    every connection trickles, each after N body bytes of its own
  --speed X        pace at X times real time (default 1; 0 sends at full speed)
  --burst N        bytes sent at once on connect before pacing starts
                   (default 65536, as Icecast's burst-on-connect)
  --join-at N      a new listener joins the stream N metadata periods into
                   the first song, as on a station that has been playing for
                   a while (default: at the lead-in, the end of the last song)
  --expect DIR     write DIR/song1.bin, DIR/song2.bin ... (each song's bytes
                   exactly as sent between its title's block and the next
                   block), DIR/titles.txt (one title a line) and, once the
                   server listens, DIR/ready; with --drop-after, at the drop
                   DIR/gap.txt: "K KEPT RESUME FRAME", the song the drop
                   fell in (from 1), how many of its bytes the first
                   connection sent, where in it the next connection starts,
                   and where the first whole frame from there starts
                   (found by walking the song's frames from its beginning)

How a song meets its title: a metadata block of ICY can only sit after every
metaint audio bytes, so each song is made to fill whole metaint periods. ID3
tags are stripped from the file (an ID3v2 header at its start, a 128-byte
"TAG" at its end), then zero bytes are appended up to the next multiple of
metaint; MP3 decoders skip zero bytes while they look for the next frame
header, so the padding plays as nothing. The stream a client gets is then:

    lead-in (the last metaint bytes of the last song), block "Title 1",
    song 1 (with empty blocks, length byte 0, at each period inside it),
    block "Title 2", song 2, ... and after the last song block "Title 1" again
    (or the end with --once).

So the block carrying song k's title sits exactly before song k's first byte,
and everything between that block and the next title's block is song k's
padded bytes (the expectation files). A client that asks for no metadata
(no "Icy-MetaData: 1") gets the same audio without blocks and without
icy-metaint.

Bit rate for pacing: 128 kbit/s (16000 bytes a second), the songs' own rate.
"""
import argparse
import os
import socket
import socketserver
import struct
import sys
import threading
import time

BYTES_PER_SECOND = 16000


def strip_tags(data):
    if data[:3] == b"ID3" and len(data) >= 10:
        size = 0
        for b in data[6:10]:
            size = (size << 7) | (b & 0x7F)
        footer = 10 if data[5] & 0x10 else 0
        data = data[10 + size + footer:]
    if len(data) >= 128 and data[-128:-125] == b"TAG":
        data = data[:-128]
    return data


def meta_block(text):
    # Bytes of a title given that are no UTF-8 (a Latin-1 title) are sent
    # as they were given.
    raw = ("StreamTitle='%s';" % text).encode("utf-8", "surrogateescape") if text is not None else b""
    if not raw:
        return b"\x00"
    units = (len(raw) + 15) // 16
    if units > 255:
        raise ValueError("title too long for one metadata block")
    return bytes([units]) + raw + b"\x00" * (units * 16 - len(raw))


MPEG1_L3_KBPS = [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320]
MPEG1_RATES = [44100, 48000, 32000]


def frame_length(data, at):
    """Length of the MPEG-1 layer III frame at `at`, 0 when there is none."""
    if at + 4 > len(data) or data[at] != 0xFF or (data[at + 1] & 0xFE) != 0xFA:
        return 0
    index, rate, padding = data[at + 2] >> 4, (data[at + 2] >> 2) & 3, (data[at + 2] >> 1) & 1
    if index in (0, 15) or rate == 3:
        return 0
    return 144000 * MPEG1_L3_KBPS[index] // MPEG1_RATES[rate] + padding


def first_frame_from(song, offset):
    """The start of the first frame at or after `offset`, by walking the
    song's frames from its beginning (the songs are lame's MP3s without tags)."""
    at = 0
    while at < len(song):
        length = frame_length(song, at)
        if length == 0:
            return len(song)  # the padding after the last frame
        if at >= offset:
            return at
        at += length
    return len(song)


def padded(data, metaint):
    rest = len(data) % metaint
    return data + b"\x00" * ((metaint - rest) % metaint) if rest else data


class Program:
    def __init__(self, args):
        self.metaint = args.metaint
        self.songs = []
        self.titles = []
        for i, path in enumerate(args.songs):
            with open(path, "rb") as f:
                data = f.read()
                self.songs.append(data if args.no_pad else padded(strip_tags(data), self.metaint))
            title = args.title[i] if i < len(args.title) else "Artist %d - Song %d" % (i + 1, i + 1)
            self.titles.append(title)
        self.once = args.once
        self.speed = args.speed
        self.burst = args.burst
        self.reset_after = args.reset_after
        self.drop_after = args.drop_after
        self.away = args.away
        self.resend = args.resend
        self.expect = args.expect
        self.join_at = args.join_at if args.join_at or not args.no_pad else 1
        self.no_meta = args.no_meta or args.no_pad
        self.content_type = args.content_type
        self.trickle_after = args.trickle_after
        self.trickle_rate = args.trickle_rate
        self.trickle_all = args.trickle_all
        self.trickled = False  # a connection has been made to trickle
        self.live_period = None  # the last audio period a trickling connection reached
        self.dropped_at = None  # monotonic time of the drop
        self.resume_chunk = None  # the audio period the next connection starts with
        # Audio periods in stream order: (song index, offset in the song);
        # period 0 is the lead-in, the end of the last song.
        self.periods = [(len(self.songs) - 1, max(len(self.songs[-1]) - self.metaint, 0))]
        for i, song in enumerate(self.songs):
            self.periods += [(i, start) for start in range(0, len(song), self.metaint)]

    def period(self, n):
        """Audio period n (from 0) as (song index, offset), None past the end."""
        if n == 0:
            return self.periods[0]
        if self.once and n >= len(self.periods):
            return None
        return self.periods[1 + (n - 1) % (len(self.periods) - 1)]

    def chunks(self, with_meta, first=0):
        """The stream body as (bytes, audio period or None for a block)."""
        m = self.metaint
        n = first
        while True:
            where = self.period(n)
            if where is None:
                return
            song, offset = where
            if with_meta and n != first:
                # A new listener's first block names the song playing.
                named = offset == 0 or (first > 0 and n == first + 1)
                yield meta_block(self.titles[song] if named else None), None
            yield self.songs[song][offset:offset + m], n
            n += 1

    def note_drop(self, period, sent_in_period):
        """The first connection broke inside audio period `period`."""
        m = self.metaint
        self.resume_chunk = period + 1
        self.dropped_at = time.monotonic()
        song, offset = self.period(period)
        kept = offset + sent_in_period
        resume = offset + m
        if self.resend is not None:
            back = min(self.resend, offset // m)
            self.resume_chunk = period - back
            resume = offset - back * m
        if self.expect:
            frame = first_frame_from(self.songs[song], resume)
            with open(os.path.join(self.expect, "gap.txt"), "w") as f:
                f.write("%d %d %d %d\n" % (song + 1, kept, resume, frame))

    def write_expectation(self, folder):
        os.makedirs(folder, exist_ok=True)
        for i, song in enumerate(self.songs):
            with open(os.path.join(folder, "song%d.bin" % (i + 1)), "wb") as f:
                f.write(song)
        with open(os.path.join(folder, "titles.txt"), "w", encoding="utf-8", errors="surrogateescape") as f:
            f.write("".join(t + "\n" for t in self.titles))


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        program = self.server.program
        request = b""
        while b"\r\n\r\n" not in request and b"\n\n" not in request:
            part = self.request.recv(4096)
            if not part:
                return
            request += part
        sys.stderr.write("request: %s\n" % request.split(b"\r\n", 1)[0].decode("latin-1"))
        sys.stderr.flush()
        with_meta = b"icy-metadata:1" in request.lower().replace(b" ", b"") and not program.no_meta
        first = program.join_at
        drop_after = None
        trickle_after = None
        with self.server.lock:
            if program.trickle_after is not None:
                if program.live_period is not None:
                    first = program.live_period + 1
                if program.trickle_all or not program.trickled:
                    trickle_after = program.trickle_after
                    program.trickled = True
            if program.drop_after is not None and program.dropped_at is None:
                drop_after = program.drop_after
                program.dropped_at = float("inf")  # this connection is the one that drops
            elif program.dropped_at is not None:
                if time.monotonic() < program.dropped_at + program.away:
                    self.reset()
                    return
                first = program.resume_chunk
        head = ["HTTP/1.0 200 OK", "Content-Type: " + program.content_type, "icy-br:128", "icy-name:Songs"]
        if with_meta:
            head.append("icy-metaint:%d" % program.metaint)
        try:
            self.request.sendall(("\r\n".join(head) + "\r\n\r\n").encode("ascii"))
            start = time.monotonic()
            sent = 0
            for chunk, period in program.chunks(with_meta, first):
                if program.reset_after is not None and sent + len(chunk) >= program.reset_after:
                    self.request.sendall(chunk[:program.reset_after - sent])
                    self.reset()
                    return
                if drop_after is not None and sent + len(chunk) > drop_after and period is not None:
                    part = drop_after - sent
                    if part > 0:
                        self.request.sendall(chunk[:part])
                    with self.server.lock:
                        program.note_drop(period, max(part, 0))
                    self.reset()
                    return
                if trickle_after is not None and sent + len(chunk) > trickle_after:
                    part = max(trickle_after - sent, 0)
                    if part > 0:
                        self.request.sendall(chunk[:part])
                    if period is not None:
                        with self.server.lock:
                            program.live_period = period
                    self.send_slowly(chunk[part:], program.trickle_rate)
                    sent += len(chunk)
                    continue
                self.request.sendall(chunk)
                sent += len(chunk)
                if program.speed > 0 and sent > program.burst:
                    due = start + (sent - program.burst) / (BYTES_PER_SECOND * program.speed)
                    delay = due - time.monotonic()
                    if delay > 0:
                        time.sleep(delay)
        except (BrokenPipeError, ConnectionResetError, socket.timeout):
            sys.stderr.write("closed: %s\n" % request.split(b"\r\n", 1)[0].decode("latin-1"))
            sys.stderr.flush()

    def send_slowly(self, data, rate):
        # Ten small writes a second (one a second below 10 bytes a second),
        # so the rate is even rather than one burst a second.
        piece = max(1, rate // 10)
        for at in range(0, len(data), piece):
            self.request.sendall(data[at:at + piece])
            time.sleep(piece / rate)

    def reset(self):
        self.request.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))


class Server(socketserver.ThreadingTCPServer):
    allow_reuse_address = True
    daemon_threads = True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("port", type=int)
    parser.add_argument("songs", nargs="+")
    parser.add_argument("--metaint", type=int, default=8192)
    parser.add_argument("--title", action="append", default=[])
    parser.add_argument("--once", action="store_true")
    parser.add_argument("--speed", type=float, default=1.0)
    parser.add_argument("--burst", type=int, default=65536)
    parser.add_argument("--reset-after", type=int)
    parser.add_argument("--drop-after", type=int)
    parser.add_argument("--away", type=float, default=3.0)
    parser.add_argument("--resend", type=int)
    parser.add_argument("--join-at", type=int, default=0)
    parser.add_argument("--no-meta", action="store_true")
    parser.add_argument("--no-pad", action="store_true")
    parser.add_argument("--content-type", default="audio/mpeg")
    parser.add_argument("--trickle-after", type=int)
    parser.add_argument("--trickle-rate", type=int, default=1)
    parser.add_argument("--trickle-all", action="store_true")
    parser.add_argument("--expect")
    args = parser.parse_args()

    program = Program(args)
    server = Server(("127.0.0.1", args.port), Handler)
    server.program = program
    server.lock = threading.Lock()
    if args.expect:
        program.write_expectation(args.expect)
        open(os.path.join(args.expect, "ready"), "w").close()
    sys.stdout.flush()
    server.serve_forever()


if __name__ == "__main__":
    main()
