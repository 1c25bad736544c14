#!/usr/bin/env python3
"""A TCP relay that breaks a listener's first connection to a real server.

    dropproxy.py PORT UPSTREAM_PORT --drop-after N [--away S] --state FILE

Binds 127.0.0.1:PORT and relays each connection to 127.0.0.1:UPSTREAM_PORT.
The first connection is broken (a TCP reset towards the client) once N bytes
of the server's answer have been relayed; for --away seconds (default 2)
after that, every new connection is reset before any answer; later ones are
relayed whole. So a real stream server (Icecast) sees a listener leave and a
new one come, and sends the new one its burst of recent audio, as it does
when a listener's network drops.

FILE is rewritten after every relayed write with two numbers: the
connections relayed so far and the answer bytes of the last one.
"""
import argparse
import os
import socket
import struct
import sys
import threading
import time


class Relay:
    def __init__(self, args):
        self.args = args
        self.lock = threading.Lock()
        self.connections = 0
        self.dropped_at = None

    def note(self, relayed):
        tmp = self.args.state + ".tmp"
        with open(tmp, "w") as f:
            f.write("%d %d\n" % (self.connections, relayed))
        os.replace(tmp, self.args.state)

    def handle(self, client):
        with self.lock:
            if self.dropped_at is not None and time.monotonic() < self.dropped_at + self.args.away:
                log("turned away")
                reset(client)
                return
            self.connections += 1
            first = self.connections == 1
            log("connection %d" % self.connections)
        upstream = socket.create_connection(("127.0.0.1", self.args.upstream))
        threading.Thread(target=pump, args=(client, upstream), daemon=True).start()
        relayed = 0
        try:
            while True:
                data = upstream.recv(16384)
                if not data:
                    break
                if first and relayed + len(data) >= self.args.drop_after:
                    client.sendall(data[:self.args.drop_after - relayed])
                    with self.lock:
                        self.dropped_at = time.monotonic()
                    log("broke the first connection after %d bytes" % self.args.drop_after)
                    reset(client)
                    break
                client.sendall(data)
                relayed += len(data)
                with self.lock:
                    self.note(relayed)
        except OSError:
            pass
        finally:
            upstream.close()
            client.close()


def log(text):
    sys.stderr.write("%.3f %s\n" % (time.monotonic(), text))
    sys.stderr.flush()


def pump(source, sink):
    try:
        while True:
            data = source.recv(4096)
            if not data:
                break
            sink.sendall(data)
    except OSError:
        pass


def reset(sock):
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    sock.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("port", type=int)
    parser.add_argument("upstream", type=int)
    parser.add_argument("--drop-after", type=int, required=True)
    parser.add_argument("--away", type=float, default=2.0)
    parser.add_argument("--state", required=True)
    args = parser.parse_args()
    relay = Relay(args)
    server = socket.socket()
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", args.port))
    server.listen(8)
    relay.note(0)
    while True:
        client, _ = server.accept()
        threading.Thread(target=relay.handle, args=(client,), daemon=True).start()


if __name__ == "__main__":
    main()
