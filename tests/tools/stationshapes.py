#!/usr/bin/env python3
"""Serves addresses shaped like real stations' on loopback: any path and
query, any status line and headers, a body from a file or a text, sent at a
stream's pace, or a server that stalls or trickles. Real stream servers
(Icecast) cannot send "ICY 200 OK", serve playlists from "/listen?id=3" or
stall on purpose; this one can.

Usage: stationshapes.py --bind ADDRESS --port PORT --routes ROUTES.json
                        [--root FOLDER] [--log FILE] [--ready FILE]

ROUTES.json is a list of routes; a request matches the first route whose
"target" equals its path and query, else the first whose "path" equals its
path. Unmatched paths are files under --root (HLS segments), else 404.
A route:
  target / path   what it matches
  status          status line (default "HTTP/1.0 200 OK")
  headers         [[name, value], ...] sent in this order
  text | file     the body: a text, or a file's bytes
  rate            body bytes per second after the burst (0: all at once)
  burst           bytes sent at once before pacing (default 65536)
  loop            repeat the file's bytes without end
  mode            "send" (default); "silent": never answer; "stall": send
                  the headers then nothing; "trickle": headers, then one body
                  byte every `every` seconds (default 2)
Every request's target is appended to --log as one line; --ready is written
once the port is bound.
"""
import argparse
import json
import mimetypes
import os
import select
import socket
import socketserver
import sys
import threading
import time
import urllib.parse

MIME = {".m3u8": "application/vnd.apple.mpegurl", ".ts": "video/mp2t", ".aac": "audio/aac",
        ".mp3": "audio/mpeg", ".ogg": "application/ogg", ".opus": "audio/ogg"}


class Handler(socketserver.BaseRequestHandler):
    def handle(self):
        sock = self.request
        try:
            sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
            request = b""
            while b"\r\n\r\n" not in request and len(request) < 65536:
                data = sock.recv(4096)
                if not data:
                    return
                request += data
            line = request.split(b"\r\n", 1)[0].decode("latin-1")
            target = line.split(" ")[1]
            self.server.note(target)
            route = self.server.route_for(target)
            if route is None:
                return self.static(sock, urllib.parse.urlsplit(target).path)
            self.answer(sock, route)
        except (OSError, IndexError):
            pass

    def wait_for_close(self, sock, limit=600):
        """Sends nothing until the client leaves (or `limit` seconds)."""
        end = time.monotonic() + limit
        while time.monotonic() < end:
            ready, _, _ = select.select([sock], [], [], 0.2)
            if ready and not sock.recv(4096):
                return

    def head(self, route):
        lines = [route.get("status", "HTTP/1.0 200 OK")]
        lines += ["%s: %s" % (name, value) for name, value in route.get("headers", [])]
        return ("\r\n".join(lines) + "\r\n\r\n").encode("latin-1")

    def answer(self, sock, route):
        mode = route.get("mode", "send")
        if mode == "silent":
            return self.wait_for_close(sock)
        sock.sendall(self.head(route))
        if mode == "stall":
            return self.wait_for_close(sock)
        body = route["text"].encode("latin-1") if "text" in route else open(route["file"], "rb").read()
        if mode == "trickle":
            every = float(route.get("every", 2))
            for i in range(len(body)):
                sock.sendall(body[i:i + 1])
                ready, _, _ = select.select([sock], [], [], every)
                if ready and not sock.recv(4096):
                    return
            return
        rate = int(route.get("rate", 0))
        burst = int(route.get("burst", 65536))
        loop = bool(route.get("loop", False))
        if rate <= 0:
            sock.sendall(body)
            return
        start = time.monotonic()
        sent = 0
        at = 0
        while True:
            allowed = burst + int((time.monotonic() - start) * rate)
            if sent >= allowed:
                time.sleep(0.02)
                continue
            if at >= len(body):
                if not loop:
                    return
                at = 0
            n = min(allowed - sent, len(body) - at, 16384)
            sock.sendall(body[at:at + n])
            at += n
            sent += n

    def static(self, sock, path):
        root = self.server.root
        name = os.path.normpath(urllib.parse.unquote(path)).lstrip("/")
        full = os.path.join(root, name) if root else ""
        if not root or name.startswith("..") or not os.path.isfile(full):
            sock.sendall(b"HTTP/1.0 404 Not Found\r\nContent-Type: text/html\r\nContent-Length: 9\r\n\r\nnot here\n")
            return
        data = open(full, "rb").read()
        kind = MIME.get(os.path.splitext(full)[1]) or mimetypes.guess_type(full)[0] or "application/octet-stream"
        sock.sendall(("HTTP/1.0 200 OK\r\nContent-Type: %s\r\nContent-Length: %d\r\n\r\n"
                      % (kind, len(data))).encode("latin-1") + data)


class Server(socketserver.ThreadingTCPServer):
    allow_reuse_address = True
    daemon_threads = True

    def __init__(self, address, routes, root, log):
        super().__init__(address, Handler)
        self.routes = routes
        self.root = root
        self.log = log
        self.lock = threading.Lock()

    def route_for(self, target):
        for route in self.routes:
            if route.get("target") == target:
                return route
        path = urllib.parse.urlsplit(target).path
        for route in self.routes:
            if route.get("path") == path:
                return route
        return None

    def note(self, target):
        if not self.log:
            return
        with self.lock, open(self.log, "a", encoding="latin-1") as f:
            f.write(target + "\n")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bind", default="127.0.0.1")
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--routes", required=True)
    parser.add_argument("--root", default="")
    parser.add_argument("--log", default="")
    parser.add_argument("--ready", default="")
    args = parser.parse_args()
    with open(args.routes, encoding="utf-8") as f:
        routes = json.load(f)
    server = Server((args.bind, args.port), routes, args.root, args.log)
    if args.ready:
        with open(args.ready, "w") as f:
            f.write("%s:%d\n" % (args.bind, args.port))
    server.serve_forever()
    return 0


if __name__ == "__main__":
    sys.exit(main())
