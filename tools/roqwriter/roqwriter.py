#!/usr/bin/env python3
"""A small RoQ writer: the file header, the chunks and their arguments, codebooks and
frames coded cell by cell. Run with a folder, it writes the test streams the client
tests play (streams ffmpeg does not write: packets, hangs, unknown chunks, hostile
sizes, motion at the edges)."""
import struct
import sys

INFO, CODEBOOK, VIDEO, SKIP, HANG = 0x1001, 0x1002, 0x1011, 0x1012, 0x1013
MONO, STEREO, PACKET, FILE_ID = 0x1020, 0x1021, 0x1030, 0x1084

# Colours as (Y, U, V); a 2x2 entry is four lumas and the two chroma bytes.
RED = (81, 90, 240)
GREEN = (145, 54, 34)
BLUE = (41, 240, 110)


def header(fps=30):
    return struct.pack('<HIH', FILE_ID, 0xFFFFFFFF, fps)


def chunk(cid, data=b'', arg=0, size=None):
    size = len(data) if size is None else size
    return struct.pack('<H', cid) + struct.pack('<I', size)[:3] + b'\0' + struct.pack('<H', arg) + data


def info(w, h):
    return chunk(INFO, struct.pack('<HHHH', w, h, 8, 4))


def solid(colour):
    y, u, v = colour
    return (y, y, y, y, u, v)


def codebook(cells2, cells4, arg=None):
    """cells2: 2x2 entries (y0, y1, y2, y3, u, v); cells4: four 2x2 indexes each."""
    if arg is None:
        arg = ((len(cells2) & 0xFF) << 8) | (len(cells4) & 0xFF)
    data = b''.join(bytes(c) for c in cells2) + b''.join(bytes(c) for c in cells4)
    return chunk(CODEBOOK, data, arg)


def cell_order(w, h):
    """(x, y) of the cells the decoder takes as 8x8 cells, in its order: per 16x16 block
    the 8x8 cells, each followed by its four 4x4 cells, the decoder stepping over the
    four (sizes that are not multiples of 16 list 4x4 cells without their 8x8 cell)."""
    listed = []

    def walk(x, y, size):
        if size <= 8 and x + size <= w and y + size <= h:
            listed.append((x, y))
        if size > 4:
            half = size // 2
            for dy in (0, half):
                for dx in (0, half):
                    walk(x + dx, y + dy, half)

    for y in range(0, h, 16):
        for x in range(0, w, 16):
            walk(x, y, 16)
    return listed[::5]


def frame_data(codes):
    """codes: a list of (code, bytes); the two-bit codes go into 16-bit words, most
    significant pair first, each word placed where its first code is needed."""
    out = bytearray()
    word_at, used, word = None, 8, 0
    for code, extra in codes:
        if used == 8:
            if word_at is not None:
                struct.pack_into('<H', out, word_at, word)
            word_at, used, word = len(out), 0, 0
            out += b'\0\0'
        word |= code << (14 - 2 * used)
        used += 1
        out += bytes(extra)
    if word_at is not None:
        struct.pack_into('<H', out, word_at, word)
    return bytes(out)


def video(codes, mean_x=0, mean_y=0):
    return chunk(VIDEO, frame_data(codes), ((mean_x & 0xFF) << 8) | (mean_y & 0xFF))


def fill(w, h, pick):
    """One code-2 (codebook 8x8) cell per 8x8 cell, its entry pick(x, y)."""
    return [(2, [pick(x, y)]) for (x, y) in cell_order(w, h)]


def tail():
    # the decoder never handles a stream's last chunk
    return chunk(SKIP, b'\0' * 8)


def two_colours():
    return codebook([solid(RED), solid(GREEN)], [(0, 0, 0, 0), (1, 1, 1, 1)])


def streams():
    s = {}
    cb = two_colours()
    red = fill(16, 16, lambda x, y: 0)
    s['packet.roq'] = (header() + info(16, 16) +
                       chunk(PACKET, cb + video(red), 2) +
                       video(fill(16, 16, lambda x, y: 1)) + tail())
    s['hang.roq'] = header() + info(16, 16) + chunk(HANG) + cb + video(red) + tail()
    s['unknown.roq'] = header() + info(16, 16) + cb + chunk(0x1050, b'abcd') + video(red) + tail()
    # a header that claims more than any chunk holds, after one frame
    s['oversize.roq'] = (header() + info(16, 16) + cb + video(red) +
                         chunk(SKIP, size=70000) + b'\0' * 64)
    # the 0x0100 codebook has one 2x2 entry; the four bytes after it are no 4x4 entry
    s['cb0100.roq'] = (header() + info(16, 16) + codebook([solid(RED)], [(0, 0, 0, 0)]) +
                       video(red) +
                       chunk(CODEBOOK, bytes(solid(BLUE)) + bytes((0, 0, 0, 0)), 0x0100) +
                       video([(2, [0]), (3, []), (3, [0, 0, 0, 0]), (3, [0, 0, 0, 0]),
                              (3, [0, 0, 0, 0]), (3, [0, 0, 0, 0]), (0, []), (0, [])]) +
                       tail())
    # 320x80: cells alternate red and green by column, then one motion copy a step left
    alt = lambda x, y: (x // 8) & 1
    wide = fill(320, 80, alt)
    moved = [(1, [0x98]) if (x, y) == (8, 0) else (0, []) for (x, y) in cell_order(320, 80)]
    s['wide.roq'] = header() + info(320, 80) + cb + video(wide) + video(moved) + tail()
    s['narrow.roq'] = header() + info(320, 96) + cb + video(fill(320, 96, alt)) + video(
        [(1, [0x98]) if (x, y) == (8, 0) else (0, []) for (x, y) in cell_order(320, 96)]) + tail()
    # motion 0x88 at mean 0,0: frame 2 copies frame 1 cell for cell
    f0 = fill(16, 16, lambda x, y: 0 if (x, y) == (0, 0) else 1)
    f1 = [(2, [1]), (2, [0]), (0, []), (0, [])]
    f2 = [(1, [0x88])] * 4
    s['motion88.roq'] = header() + info(16, 16) + cb + video(f0) + video(f1) + video(f2) + tail()
    # hostile streams
    s['wide1024.roq'] = header() + info(1024, 64) + cb + video(red) + tail()
    s['zero.roq'] = header() + info(0, 16) + cb + video(red) + tail()
    s['motionout.roq'] = (header() + info(16, 16) + cb + video(red) +
                          video([(1, [0x00]), (2, [1]), (0, []), (0, [])], 0x7F, 0x7F) +
                          video([(0, []), (0, []), (2, [1]), (1, [0xFF])], -128, -128) +
                          tail())
    # four code-2 cells but the bytes for two
    short = bytearray(frame_data(fill(16, 16, lambda x, y: 1)))[:4]
    s['codespast.roq'] = header() + info(16, 16) + cb + video(red) + chunk(VIDEO, bytes(short)) + tail()
    # a first chunk longer than 8 bytes: the last chunk's read finds no header after it
    s['shortread.roq'] = (header() + cb + info(16, 16) + video(red) +
                          video(fill(16, 16, lambda x, y: 1)))
    ramp = bytes((i * 7 + (i >> 3)) & 0xFF for i in range(65536))
    s['mono20000.roq'] = header() + info(16, 16) + chunk(MONO, ramp[:20000], 0x1234) + tail()
    s['mono65536.roq'] = header() + info(16, 16) + chunk(MONO, ramp, 0xFEDC) + tail()
    s['stereo.roq'] = header() + info(16, 16) + chunk(STEREO, ramp[:1470], 0x4080) + tail()
    # no frame at all
    s['noframe.roq'] = header() + info(16, 16) + cb + chunk(SKIP, b'\0' * 4) + tail()
    # broken before their first frame: a header over the size limit, a header cut short
    s['oversizefirst.roq'] = header() + info(16, 16) + cb + chunk(SKIP, size=70000) + b'\0' * 64
    s['cutheader.roq'] = header() + info(16, 16) + cb + struct.pack('<HB', VIDEO, 8)
    s['badid.roq'] = struct.pack('<HIH', 0x1085, 0, 30) + info(16, 16) + tail()
    # 200 frames of 16x16, alternating colours
    many = header() + info(16, 16) + cb
    for i in range(200):
        many += video(fill(16, 16, lambda x, y, i=i: i & 1))
    s['many.roq'] = many + tail()
    # streams too large for a weak renderer's textures
    checker = lambda x, y: ((x // 8) + (y // 8)) & 1
    s['big512.roq'] = header() + info(512, 512) + cb + video(fill(512, 512, checker)) + tail()
    s['w300.roq'] = header() + info(300, 288) + cb + video(fill(300, 288, checker)) + tail()
    return s


def main():
    if len(sys.argv) != 2:
        sys.exit('usage: roqwriter.py <folder>')
    for name, data in streams().items():
        with open(f'{sys.argv[1]}/{name}', 'wb') as f:
            f.write(data)


if __name__ == '__main__':
    main()
