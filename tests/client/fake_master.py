#!/usr/bin/env python3
"""A master server (or any answering peer) for the browser tests, on loopback only.

Usage: fake_master.py FAMILY SOCKETS ANSWERS
  FAMILY   4 (127.0.0.1) or 6 (::1)
  SOCKETS  how many listening sockets to open, each on a port the system picks
  ANSWERS  a folder: the answer to the k-th request (counted from 0 over all sockets)
           is the file "answer<k>", a run of records: a 4-byte little-endian length,
           one byte naming the sender (0 the socket asked, 1 a socket on 127.0.0.2
           nobody asked), then the datagram.

Prints "ports P..." once listening, then "request <socket> <text>" for each request
and "answered <k>" once its answer is sent. Ends by itself after 30 idle seconds.
"""
import os
import select
import socket
import struct
import sys
import time


def main():
    family, count, folder = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    af, host = (socket.AF_INET6, "::1") if family == "6" else (socket.AF_INET, "127.0.0.1")
    listening = []
    for _ in range(count):
        s = socket.socket(af, socket.SOCK_DGRAM)
        s.bind((host, 0))
        listening.append(s)
    stranger = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    stranger.bind(("127.0.0.2", 0))
    print("ports " + " ".join(str(s.getsockname()[1]) for s in listening), flush=True)
    served = 0
    while True:
        ready, _, _ = select.select(listening, [], [], 30.0)
        if not ready:
            return
        for s in ready:
            data, sender = s.recvfrom(65536)
            text = data[4:].decode("latin-1").replace("\n", "\\n")
            print("request %d %s" % (listening.index(s), text), flush=True)
            path = os.path.join(folder, "answer%d" % served)
            if os.path.exists(path):
                with open(path, "rb") as f:
                    answer = f.read()
                at = 0
                while at + 5 <= len(answer):
                    (length,) = struct.unpack_from("<I", answer, at)
                    source = answer[at + 4]
                    packet = answer[at + 5 : at + 5 + length]
                    at += 5 + length
                    if source == 1:
                        stranger.sendto(packet, (sender[0], sender[1]))
                    else:
                        s.sendto(packet, sender)
                    time.sleep(0.002)  # one receive buffer on the other side
            print("answered %d" % served, flush=True)
            served += 1


if __name__ == "__main__":
    main()
