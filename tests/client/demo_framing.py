#!/usr/bin/env python3
"""Reads demo files as another program would, from their framing alone.

  demo_framing.py check FILE       our own format: header, then records up to the
                                   end marker; prints "records N" or fails
  demo_framing.py plain FILE OUT   the same messages as a plain file: sequence,
                                   length, bytes; sequence and length -1 at the end
"""
import struct
import sys


def fail(text):
    sys.stderr.write("demo_framing: %s\n" % text)
    sys.exit(1)


def read_own(data):
    if len(data) < 4:
        fail("no header length")
    (skip,) = struct.unpack_from("<i", data, 0)
    if skip < 0 or 4 + skip + 12 > len(data):
        fail("header length %d" % skip)
    at = 4 + skip
    protocol, reserved1, reserved2 = struct.unpack_from("<iii", data, at)
    if protocol != 70 or reserved1 != 0 or reserved2 != 0:
        fail("header words %d %d %d" % (protocol, reserved1, reserved2))
    at += 12
    records = []
    while True:
        if at + 8 > len(data):
            fail("cut short at %d" % at)
        sequence, length = struct.unpack_from("<ii", data, at)
        at += 8
        if length == -1:
            if sequence != -1 or at != len(data):
                fail("end marker %d at %d of %d" % (sequence, at, len(data)))
            return records
        if length < 1 or length > 16384 or at + length + 4 > len(data):
            fail("record length %d at %d" % (length, at))
        body = data[at:at + length]
        at += length
        (repeated,) = struct.unpack_from("<i", data, at)
        at += 4
        if repeated != length:
            fail("repeated length %d after %d" % (repeated, length))
        records.append((sequence, body))


def main():
    if len(sys.argv) < 3 or sys.argv[1] not in ("check", "plain"):
        fail("usage: check FILE | plain FILE OUT")
    with open(sys.argv[2], "rb") as f:
        records = read_own(f.read())
    if sys.argv[1] == "check":
        print("records %d" % len(records))
        return
    with open(sys.argv[3], "wb") as out:
        for sequence, body in records:
            out.write(struct.pack("<ii", sequence, len(body)))
            out.write(body)
        out.write(struct.pack("<ii", -1, -1))


main()
