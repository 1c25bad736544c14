#!/usr/bin/env python3
"""A small ICY/HTTP server for the faults a real stream server will not produce.

Serve:   icyfault.py PORT [--tls CERT KEY]      (binds 127.0.0.1:PORT)
Expect:  icyfault.py --expect DIR --metaint N --audio N
         writes DIR/audio.bin (the audio bytes of that stream) and DIR/meta.tsv
         (one "audio offset<TAB>text" line per metadata text a client should
         report), so a test can check a reader byte for byte.

What a request gets is chosen by its path:
  /stream?...      a stream with a deterministic byte pattern; parameters:
      metaint=N    metadata every N audio bytes (0: no icy-metaint header)
      audio=N      audio bytes in total, then the server closes (-1: endless)
      write=N      bytes per socket write (default 65536); 1 splits everything
      delay=S      seconds to sleep between writes (default 0)
      status=TEXT  status line (default "HTTP/1.0 200 OK")
      type=TEXT    Content-Type (default audio/mpeg; "none" sends none)
      chunked=1    HTTP/1.1 with Transfer-Encoding: chunked
      drop=N       reset the connection after N body bytes
      stall=N      stop sending after N body bytes (0: right after the headers)
  /silent          accept and read the request, never answer
  /garbage         answer with bytes that are not HTTP, then close
  /echo            a 200 audio/mpeg answer whose body is the request's headers
  /noise?...       a 200 answer whose body is endless random bytes, never audio:
      type=TEXT    Content-Type (default audio/mpeg)
      rate=N       bytes per second (default: as fast as the client reads)
  /redirect/K/REST a 302 to /redirect/K-1/REST, and at K = 0 the answer to /REST
  /code/NNN        an HTML answer with status NNN

The metadata blocks cycle through five kinds: a short title padded with zeros,
an empty block (length byte 0), a full 4080-byte block (length byte 255) with
trailing zeros, a title with quotes and semicolons, and a block of zeros only.
Only the first, third and fourth carry text a client should report.
"""
import os
import select
import socket
import socketserver
import ssl
import struct
import sys
import time
import urllib.parse

MAX_BLOCK = 255 * 16


def audio_bytes(start, count):
    return bytes(((i * 7) + (i // 251)) & 0xFF for i in range(start, start + count))


def meta_text(k):
    """The text of metadata block k ('' for the blocks that carry none)."""
    kind = k % 5
    if kind == 0:
        return "StreamTitle='Song %d';" % k
    if kind == 2:
        head = "StreamTitle='Long %d " % k
        tail = "';"
        return head + "x" * (MAX_BLOCK - 10 - len(head) - len(tail)) + tail
    if kind == 3:
        return "StreamTitle='O'Brien & Sons - Rock 'n' Roll; Part %d';StreamUrl='http://x/';" % k
    return ""


def meta_block(k):
    kind = k % 5
    if kind == 1:
        return b"\x00"
    if kind == 4:
        return b"\x01" + b"\x00" * 16
    text = meta_text(k).encode("latin-1")
    units = (len(text) + 15) // 16
    return bytes([units]) + text + b"\x00" * (units * 16 - len(text))


def stream_body(metaint, audio):
    """Yields the body of a stream in pieces (audio runs and metadata blocks)."""
    sent = 0
    block = 0
    piece = metaint if metaint > 0 else 65536
    while audio < 0 or sent < audio:
        n = piece if audio < 0 else min(piece, audio - sent)
        yield audio_bytes(sent, n)
        sent += n
        if metaint > 0 and (audio < 0 or sent < audio):
            yield meta_block(block)
            block += 1


def write_expectation(folder, metaint, audio):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "audio.bin"), "wb") as f:
        f.write(audio_bytes(0, audio))
    with open(os.path.join(folder, "meta.tsv"), "w", encoding="latin-1") as f:
        if metaint > 0:
            k = 0
            while (k + 1) * metaint < audio:
                text = meta_text(k)
                if text:
                    f.write("%d\t%s\n" % ((k + 1) * metaint, text))
                k += 1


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
            head = request.split(b"\r\n\r\n", 1)[0].decode("latin-1")
            target = head.split("\r\n", 1)[0].split(" ")[1]
            self.answer(sock, target, head)
        except (OSError, ssl.SSLError, IndexError):
            pass

    def answer(self, sock, target, head):
        url = urllib.parse.urlsplit(target)
        path = url.path
        query = dict(urllib.parse.parse_qsl(url.query))
        if path.startswith("/redirect/"):
            parts = path.split("/", 3)
            hops = int(parts[2])
            rest = parts[3] if len(parts) > 3 else ""
            if hops > 0:
                location = "/redirect/%d/%s" % (hops - 1, rest) + ("?" + url.query if url.query else "")
                body = b"<html>moved</html>"
                sock.sendall(("HTTP/1.1 302 Found\r\nLocation: %s\r\nContent-Type: text/html\r\n"
                              "X-Hop: %d\r\nContent-Length: %d\r\n\r\n" % (location, hops, len(body))).encode()
                             + body)
                return self.keep_alive(sock, head)
            return self.answer(sock, "/" + rest + ("?" + url.query if url.query else ""), head)
        if path == "/silent":
            return self.stall(sock)
        if path == "/garbage":
            sock.sendall(b"\x00\x7f\x13garbage without a status line\r\n\r\nmore")
            return
        if path == "/echo":
            body = head.encode("latin-1")
            sock.sendall(b"HTTP/1.0 200 OK\r\nContent-Type: audio/mpeg\r\n\r\n" + body)
            return
        if path.startswith("/code/"):
            code = int(path[len("/code/"):])
            body = b"<html><body>%d</body></html>" % code
            sock.sendall(b"HTTP/1.0 %d Status\r\nContent-Type: text/html\r\nContent-Length: %d\r\n\r\n"
                         % (code, len(body)) + body)
            return
        if path == "/stream":
            return self.stream(sock, query)
        if path == "/noise":
            return self.noise(sock, query)
        sock.sendall(b"HTTP/1.0 404 Not Found\r\nContent-Type: text/html\r\n\r\nnot here")

    def keep_alive(self, sock, head):
        """Serves the next request on a kept-alive connection (libcurl reuses it)."""
        request = b""
        while b"\r\n\r\n" not in request:
            ready, _, _ = select.select([sock], [], [], 5)
            if not ready:
                return
            data = sock.recv(4096)
            if not data:
                return
            request += data
        head = request.split(b"\r\n\r\n", 1)[0].decode("latin-1")
        self.answer(sock, head.split("\r\n", 1)[0].split(" ")[1], head)

    def stall(self, sock, limit=600):
        """Sends nothing until the client leaves (or `limit` seconds)."""
        end = time.monotonic() + limit
        while time.monotonic() < end:
            ready, _, _ = select.select([sock], [], [], 0.2)
            if ready and not sock.recv(4096):
                return

    def noise(self, sock, q):
        ctype = q.get("type", "audio/mpeg")
        rate = int(q.get("rate", "0"))
        sock.sendall(("HTTP/1.0 200 OK\r\nContent-Type: %s\r\nicy-br:128\r\n\r\n" % ctype).encode("latin-1"))
        piece = 8192 if rate <= 0 else max(1, rate // 10)
        while True:
            sock.sendall(os.urandom(piece))
            if rate > 0:
                time.sleep(piece / rate)

    def stream(self, sock, q):
        metaint = int(q.get("metaint", "0"))
        audio = int(q.get("audio", "100000"))
        write = max(1, int(q.get("write", "65536")))
        delay = float(q.get("delay", "0"))
        chunked = q.get("chunked") == "1"
        status = q.get("status", "HTTP/1.1 200 OK" if chunked else "HTTP/1.0 200 OK")
        ctype = q.get("type", "audio/mpeg")
        drop = int(q.get("drop", "-1"))
        stall = int(q.get("stall", "-1"))

        lines = [status]
        if ctype != "none":
            lines.append("Content-Type: " + ctype)
        lines += ["icy-br:128", "icy-name:Fault Radio"]
        if metaint > 0:
            lines.append("icy-metaint:%d" % metaint)
        if chunked:
            lines.append("Transfer-Encoding: chunked")
        sock.sendall(("\r\n".join(lines) + "\r\n\r\n").encode("latin-1"))

        sent = 0
        pending = b""
        pieces = stream_body(metaint, audio)
        while True:
            while len(pending) < write:
                try:
                    pending += next(pieces)
                except StopIteration:
                    break
            if not pending:
                break
            n = min(write, len(pending))
            if drop >= 0:
                n = min(n, drop - sent)
            if stall >= 0:
                n = min(n, stall - sent)
            if drop >= 0 and sent >= drop:
                sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
                return
            if stall >= 0 and sent >= stall:
                return self.stall(sock)
            data, pending = pending[:n], pending[n:]
            if chunked:
                data = b"%x\r\n" % len(data) + data + b"\r\n"
            sock.sendall(data)
            sent += n
            if delay > 0:
                time.sleep(delay)
        if chunked:
            sock.sendall(b"0\r\n\r\n")


class Server(socketserver.ThreadingTCPServer):
    allow_reuse_address = True
    daemon_threads = True


def main(argv):
    if argv and argv[0] == "--expect":
        args = dict(zip(argv[2::2], argv[3::2]))
        write_expectation(argv[1], int(args["--metaint"]), int(args["--audio"]))
        return 0
    port = int(argv[0])
    server = Server(("127.0.0.1", port), Handler)
    if len(argv) >= 4 and argv[1] == "--tls":
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(argv[2], argv[3])
        server.socket = context.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
    server.serve_forever()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
