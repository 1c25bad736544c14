#!/usr/bin/env python3
"""An ICY stream server that plays known MP3 songs with titles at exact places.

    icysongs.py PORT SONG.mp3 [SONG.mp3 ...] [options]      (binds 127.0.0.1:PORT)

Options:
  --metaint N      audio bytes between metadata blocks (default 8192)
  --title TEXT     title of the next song, in order (repeat); songs without
                   one are called "Artist N - Song N" (N counted from 1)
  --once           play the songs once, then close the connection
                   (default: loop over them for as long as the client listens)
  --reset-after N  break the connection (a TCP reset) after N body bytes, as a
                   station that fails in mid-song
  --speed X        pace at X times real time (default 1; 0 sends at full speed)
  --burst N        bytes sent at once on connect before pacing starts
                   (default 65536, as Icecast's burst-on-connect)
  --expect DIR     write DIR/song1.bin, DIR/song2.bin ... (each song's bytes
                   exactly as sent between its title's block and the next
                   block), DIR/titles.txt (one title a line) and, once the
                   server listens, DIR/ready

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
    raw = ("StreamTitle='%s';" % text).encode("utf-8") if text is not None else b""
    if not raw:
        return b"\x00"
    units = (len(raw) + 15) // 16
    if units > 255:
        raise ValueError("title too long for one metadata block")
    return bytes([units]) + raw + b"\x00" * (units * 16 - len(raw))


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
                self.songs.append(padded(strip_tags(f.read()), self.metaint))
            title = args.title[i] if i < len(args.title) else "Artist %d - Song %d" % (i + 1, i + 1)
            self.titles.append(title)
        self.once = args.once
        self.speed = args.speed
        self.burst = args.burst
        self.reset_after = args.reset_after

    def chunks(self, with_meta):
        """The stream body as a sequence of byte strings."""
        m = self.metaint
        yield self.songs[-1][-m:]
        while True:
            for song, title in zip(self.songs, self.titles):
                for start in range(0, len(song), m):
                    if with_meta:
                        yield meta_block(title if start == 0 else None)
                    yield song[start:start + m]
            if self.once:
                return

    def write_expectation(self, folder):
        os.makedirs(folder, exist_ok=True)
        for i, song in enumerate(self.songs):
            with open(os.path.join(folder, "song%d.bin" % (i + 1)), "wb") as f:
                f.write(song)
        with open(os.path.join(folder, "titles.txt"), "w", encoding="utf-8") as f:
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
        with_meta = b"icy-metadata:1" in request.lower().replace(b" ", b"")
        head = ["HTTP/1.0 200 OK", "Content-Type: audio/mpeg", "icy-br:128", "icy-name:Songs"]
        if with_meta:
            head.append("icy-metaint:%d" % program.metaint)
        try:
            self.request.sendall(("\r\n".join(head) + "\r\n\r\n").encode("ascii"))
            start = time.monotonic()
            sent = 0
            for chunk in program.chunks(with_meta):
                if program.reset_after is not None and sent + len(chunk) >= program.reset_after:
                    self.request.sendall(chunk[:program.reset_after - sent])
                    self.request.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                    return
                self.request.sendall(chunk)
                sent += len(chunk)
                if program.speed > 0 and sent > program.burst:
                    due = start + (sent - program.burst) / (BYTES_PER_SECOND * program.speed)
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
    parser.add_argument("songs", nargs="+")
    parser.add_argument("--metaint", type=int, default=8192)
    parser.add_argument("--title", action="append", default=[])
    parser.add_argument("--once", action="store_true")
    parser.add_argument("--speed", type=float, default=1.0)
    parser.add_argument("--burst", type=int, default=65536)
    parser.add_argument("--reset-after", type=int)
    parser.add_argument("--expect")
    args = parser.parse_args()

    program = Program(args)
    server = Server(("127.0.0.1", args.port), Handler)
    server.program = program
    if args.expect:
        program.write_expectation(args.expect)
        open(os.path.join(args.expect, "ready"), "w").close()
    sys.stdout.flush()
    server.serve_forever()


if __name__ == "__main__":
    main()
