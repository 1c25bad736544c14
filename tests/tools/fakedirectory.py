#!/usr/bin/env python3
"""A stand-in for the public station directory (radio-browser's JSON API),
with the bad answers a real directory server gives only on its worst day.

    fakedirectory.py [--stall | --refuse] PORT DIR STATIONS.json
                                                   (binds 127.0.0.1:PORT)

--stall holds every search as the stall MODE below does, whatever its path;
--refuse holds the port without listening, so every connection is refused
(a directory server that is down).

STATIONS.json is a JSON list of station objects of the directory's shape
(stationuuid, name, url, url_resolved, codec, bitrate, countrycode, tags, ...).
Once listening, the server writes DIR/ready; every request is appended to
DIR/requests.jsonl as one JSON object:
    {"event": "request", "path": ..., "query": {key: [values]}, "raw": ...,
     "agent": User-Agent}
and a stalled request whose client went away adds {"event": "closed", "path": ...}.

Paths:
  [/MODE]/json/stations/search?name=|tag=|countrycode=...
      the stations matching the one search field given (name and tag: part
      of the text, any letter case; countrycode: exactly), in file order,
      at most `limit` of them.  MODE chooses a bad answer instead:
        ok          the normal answer (also without a MODE)
        malformed   JSON with a syntax error
        cut         the first half of the normal answer, sent as complete
        truncated   Content-Length promises more than is sent, then the
                    connection closes
        html        a 200 HTML page
        object      a JSON object instead of a list
        wrongtypes  a list whose entries and fields have every wrong type
        badnames    names with control characters, "=", a leading ";", a
                    10,000-character name; addresses with line breaks
        many        10,000 stations
        huge        a 6 MiB JSON list
        404 / 500 / 503   that status with an HTML page
        stall       read the request, never answer (until the client leaves)
        stallbody   headers and a part of the body, then nothing
  [/MODE]/json/url/UUID
      the click: {"ok": true, ...} with the station's address.
"""
import json
import os
import select
import socket
import socketserver
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler

STALL_LIMIT = 300  # seconds a stalled request is held at most
LOCK = threading.Lock()


def log(directory, record):
    with LOCK:
        with open(os.path.join(directory, "requests.jsonl"), "a", encoding="utf-8") as f:
            f.write(json.dumps(record) + "\n")
            f.flush()


def station(i, **fields):
    s = {
        "changeuuid": "c%07d" % i,
        "stationuuid": "00000000-0000-0000-0000-%012d" % i,
        "name": "Station %d" % i,
        "url": "http://127.0.0.1:1/s%d" % i,
        "url_resolved": "http://127.0.0.1:1/s%d" % i,
        "homepage": "",
        "favicon": "",
        "tags": "pop,rock",
        "country": "Germany",
        "countrycode": "DE",
        "codec": "MP3",
        "bitrate": 128,
        "hls": 0,
        "lastcheckok": 1,
        "clickcount": 100000 - i,
    }
    s.update(fields)
    return s


def wrong_types():
    return [
        42,
        "a station",
        None,
        [1, 2],
        {},
        {"name": "No address"},
        {"name": 17, "url": ["http://127.0.0.1:1/list"], "url_resolved": 5},
        {"name": None, "url": "http://127.0.0.1:1/nameless", "tags": 12, "bitrate": "abc",
         "codec": None, "countrycode": ["DE"], "stationuuid": {"x": 1}},
        {"name": "Numbers as text", "url_resolved": "http://127.0.0.1:1/text", "bitrate": "96",
         "tags": ["jazz", 3, "blues"], "stationuuid": "not a uuid!"},
        {"name": "Huge bit rate", "url": "http://127.0.0.1:1/huge", "bitrate": 1e300},
        {"name": "Negative bit rate", "url": "http://127.0.0.1:1/neg", "bitrate": -5},
        {"name": "Not http", "url": "ftp://127.0.0.1/x", "url_resolved": "file:///etc/passwd"},
        {"name": "Resolved empty", "url_resolved": "", "url": "https://127.0.0.1:1/fallback"},
    ]


def bad_names():
    return [
        station(1, name="Line\nbreak\r\tand\x07bell"),
        station(2, name="Key=Value = Radio"),
        station(3, name=";; Comment Radio"),
        station(4, name="L" * 10000),
        station(5, name="Broken address", url_resolved="http://127.0.0.1:1/a\nb", url="http://127.0.0.1:1/c\rd"),
        station(6, name="\u2028Separator\u0085Radio\u0000"),
        station(7, name="   "),
        station(8, name="[Fixed List]"),
    ]


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        pass

    def send_body(self, body, status=200, ctype="application/json", length=None):
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body) if length is None else length))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)
        self.wfile.flush()
        self.close_connection = True

    def hold(self, path):
        """Keeps the connection open, sending nothing, until the client leaves."""
        end = time.time() + STALL_LIMIT
        while time.time() < end:
            ready, _, _ = select.select([self.connection], [], [], 0.2)
            if ready:
                try:
                    if not self.connection.recv(4096):
                        break
                except OSError:
                    break
        log(self.server.directory, {"event": "closed", "path": path})
        self.close_connection = True

    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        query = urllib.parse.parse_qs(url.query, keep_blank_values=True)
        log(self.server.directory, {"event": "request", "path": url.path, "query": query, "raw": url.query,
                                    "agent": self.headers.get("User-Agent", "")})
        parts = url.path.split("/json/", 1)
        mode = self.server.forced_mode or parts[0].strip("/") or "ok"
        rest = "/json/" + parts[1] if len(parts) == 2 else url.path
        if rest.startswith("/json/url/"):
            uuid = rest[len("/json/url/"):]
            found = [s for s in self.server.stations if s.get("stationuuid") == uuid]
            answer = {"ok": bool(found), "message": "retrieved station url" if found else "station not found",
                      "stationuuid": uuid, "name": found[0]["name"] if found else "",
                      "url": found[0]["url"] if found else ""}
            self.send_body(json.dumps(answer).encode())
            return
        if rest != "/json/stations/search":
            self.send_body(b"<html><body>404 Not Found</body></html>", 404, "text/html")
            return
        self.search(mode, query, url.path)

    def matching(self, query):
        def first(key):
            return query.get(key, [""])[0]
        name, tag, country = first("name"), first("tag"), first("countrycode")
        limit = int(first("limit") or 100000)
        out = []
        for s in self.server.stations:
            if name and name.lower() not in str(s.get("name", "")).lower():
                continue
            if tag and not any(tag.lower() in t.strip().lower() for t in str(s.get("tags", "")).split(",")):
                continue
            if country and str(s.get("countrycode", "")) != country:
                continue
            out.append(s)
        return out[:limit]

    def search(self, mode, query, path):
        normal = json.dumps(self.matching(query)).encode()
        if mode == "ok":
            self.send_body(normal)
        elif mode == "malformed":
            self.send_body(b'[{"name": "Half", "url": "http://127.0.0.1:1/x",, }')
        elif mode == "cut":
            self.send_body(normal[: len(normal) // 2])
        elif mode == "truncated":
            self.send_body(normal[: len(normal) // 2], length=len(normal))
        elif mode == "html":
            self.send_body(b"<!DOCTYPE html><html><head><title>Maintenance</title></head>"
                           b"<body><h1>Back soon</h1></body></html>", 200, "text/html")
        elif mode == "object":
            self.send_body(json.dumps({"error": "rate limited", "stations": self.matching(query)}).encode())
        elif mode == "wrongtypes":
            self.send_body(json.dumps(wrong_types()).encode())
        elif mode == "badnames":
            self.send_body(json.dumps(bad_names()).encode())
        elif mode == "many":
            keys = ("stationuuid", "name", "url_resolved", "codec", "bitrate", "countrycode", "tags")
            slim = [{k: v for k, v in station(i).items() if k in keys} for i in range(10000)]
            self.send_body(json.dumps(slim).encode())
        elif mode == "huge":
            filler = "x" * 1000
            self.send_body(json.dumps([station(i, homepage=filler) for i in range(6000)]).encode())
        elif mode in ("404", "500", "503"):
            self.send_body(b"<html><body><h1>Error</h1></body></html>", int(mode), "text/html")
        elif mode == "stall":
            self.hold(path)
        elif mode == "stallbody":
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(normal) + 1000))
            self.end_headers()
            self.wfile.write(normal[:10])
            self.wfile.flush()
            self.hold(path)
        else:
            self.send_body(b"unknown mode", 400, "text/plain")


class Server(socketserver.ThreadingMixIn, socketserver.TCPServer):
    daemon_threads = True
    allow_reuse_address = True


def refuse(port, directory):
    """Binds the port but never listens: the kernel refuses every connection."""
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    sock.bind(("127.0.0.1", port))
    with open(os.path.join(directory, "ready"), "w") as f:
        f.write("ready\n")
    while True:
        time.sleep(3600)


def main():
    args = sys.argv[1:]
    option = args.pop(0) if args and args[0].startswith("--") else ""
    port, directory, stations = int(args[0]), args[1], args[2]
    os.makedirs(directory, exist_ok=True)
    if option == "--refuse":
        refuse(port, directory)
        return
    server = Server(("127.0.0.1", port), Handler)
    server.directory = directory
    server.forced_mode = "stall" if option == "--stall" else ""
    with open(stations, encoding="utf-8") as f:
        server.stations = json.load(f)
    with open(os.path.join(directory, "ready"), "w") as f:
        f.write("ready\n")
    server.serve_forever()


if __name__ == "__main__":
    main()
