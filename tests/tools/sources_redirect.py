#!/usr/bin/env python3
"""A small HTTP server for document-fetch tests, for answers a static file
server does not give: redirect chains, error statuses with a body, and an
endless body. Binds 127.0.0.1 only.

  /redirect/N   redirects to /redirect/N-1; /redirect/0 answers 200 "arrived"
  /status/CODE  answers CODE with the body "http://127.0.0.1:8404/"
  /endless      a 200 answer whose body never ends (no length)
  /agent        answers 200 with the request's User-Agent header

Usage: sources_redirect.py PORT [CERT KEY]
With CERT and KEY (PEM files) it speaks HTTPS.
"""
import http.server
import ssl
import sys


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def answer(self, code, body, headers=()):
        self.send_response(code)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        parts = self.path.strip("/").split("/")
        if parts[0] == "redirect" and len(parts) == 2 and parts[1].isdigit():
            n = int(parts[1])
            if n == 0:
                self.answer(200, b"arrived")
            else:
                self.answer(302, b"moved", [("Location", "/redirect/%d" % (n - 1))])
        elif parts[0] == "status" and len(parts) == 2 and parts[1].isdigit():
            self.answer(int(parts[1]), b"http://127.0.0.1:8404/")
        elif parts[0] == "agent":
            self.answer(200, self.headers.get("User-Agent", "").encode())
        elif parts[0] == "endless":
            self.send_response(200)
            self.send_header("Content-Type", "audio/mpeg")
            self.end_headers()
            block = b"x" * 65536
            try:
                while True:
                    self.wfile.write(block)
            except (BrokenPipeError, ConnectionResetError):
                pass
        else:
            self.answer(404, b"not here")


def main():
    port = int(sys.argv[1])
    server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
    server.daemon_threads = True
    if len(sys.argv) == 4:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(sys.argv[2], sys.argv[3])
        server.socket = context.wrap_socket(server.socket, server_side=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
