#!/usr/bin/env python3
"""A stand-in name server answering SRV, A, AAAA and PTR questions from a table.

    fakedns.py PORT DIR TABLE.json        (UDP on 127.0.0.1:PORT)

TABLE.json maps record kinds to names and their records:
    {"SRV":  {"_api._tcp.example": [[priority, weight, port, "target.name"], ...]},
     "A":    {"name": ["127.0.0.1", ...]},
     "AAAA": {"name": ["::1", ...]},
     "PTR":  {"1.0.0.127.in-addr.arpa": ["name", ...]}}
A name in none of the kinds gets "no such name"; a known name asked for
another kind gets an empty answer. Once listening, the server writes
DIR/ready; each question is appended to DIR/queries.jsonl as
{"name": ..., "type": "SRV"|"A"|"AAAA"|"PTR"|number}.
"""
import json
import os
import socket
import struct
import sys

TYPES = {1: "A", 12: "PTR", 28: "AAAA", 33: "SRV"}


def encode_name(name):
    out = b""
    for label in name.strip(".").split("."):
        if label:
            out += bytes([len(label)]) + label.encode("ascii")
    return out + b"\x00"


def read_question(packet):
    labels, at = [], 12
    while packet[at] != 0:
        length = packet[at]
        labels.append(packet[at + 1:at + 1 + length].decode("ascii", "replace"))
        at += 1 + length
    at += 1
    qtype, qclass = struct.unpack("!HH", packet[at:at + 4])
    return ".".join(labels), qtype, packet[12:at + 4]


def rdata(kind, value):
    if kind == "A":
        return socket.inet_pton(socket.AF_INET, value)
    if kind == "AAAA":
        return socket.inet_pton(socket.AF_INET6, value)
    if kind == "PTR":
        return encode_name(value)
    priority, weight, port, target = value
    return struct.pack("!HHH", priority, weight, port) + encode_name(target)


def answer(packet, table, log_path):
    ident, flags = struct.unpack("!HH", packet[:4])
    name, qtype, question = read_question(packet)
    kind = TYPES.get(qtype, qtype)
    with open(log_path, "a", encoding="utf-8") as f:
        f.write(json.dumps({"name": name, "type": kind}) + "\n")
    known = any(name.lower() in {n.lower() for n in records} for records in table.values())
    records = []
    for n, values in table.get(kind, {}).items() if isinstance(kind, str) else []:
        if n.lower() == name.lower():
            records = values
    rcode = 0 if known else 3
    header = struct.pack("!HHHHHH", ident, 0x8180 | (flags & 0x0100) | rcode, 1, len(records), 0, 0)
    body = b""
    for value in records:
        data = rdata(kind, value)
        body += struct.pack("!HHHIH", 0xC00C, qtype, 1, 60, len(data)) + data
    return header + question + body


def main():
    port, directory, table_path = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    os.makedirs(directory, exist_ok=True)
    with open(table_path, encoding="utf-8") as f:
        table = json.load(f)
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind(("127.0.0.1", port))
    with open(os.path.join(directory, "ready"), "w") as f:
        f.write("ready\n")
    log_path = os.path.join(directory, "queries.jsonl")
    while True:
        packet, client = sock.recvfrom(4096)
        try:
            sock.sendto(answer(packet, table, log_path), client)
        except (IndexError, struct.error):
            pass


if __name__ == "__main__":
    main()
