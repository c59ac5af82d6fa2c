# Writes a GDSII of about the given size in MB for the load benchmark (DB unit 1 nm):
#   flat: one cell TOP of random rectangles on eight layers, a third of them one via size on
#         layer 10, every fiftieth a staircase polygon on layer 11 and every thousandth a text;
#   hier: leaf cells of such shapes placed by arrays and single references in blocks under TOP;
#   flat45: as flat, with every other rectangle of layers 1 to 8 an octagon of 45-degree corners.
#   python3 make_load_gds.py flat|hier|flat45 output.gds megabytes
import os
import random
import struct
import sys

kind, out, megabytes = sys.argv[1], sys.argv[2], float(sys.argv[3])
target = int(megabytes * 1000000)
rng = random.Random(1)


def record(rtype, dtype, body=b""):
    return struct.pack(">HBB", 4 + len(body), rtype, dtype) + body


def string(rtype, s):
    b = s.encode()
    if len(b) % 2:
        b += b"\0"
    return record(rtype, 6, b)


BGNSTR = record(0x05, 2, struct.pack(">12h", *([0] * 12)))
ENDEL = record(0x11, 0)


def boundary(layer, xy):
    xy = list(xy) + list(xy[:2])
    return (record(0x08, 0) + record(0x0D, 2, struct.pack(">h", layer)) +
            record(0x0E, 2, struct.pack(">h", 0)) +
            record(0x10, 3, struct.pack(">%di" % len(xy), *xy)) + ENDEL)


RECT = struct.Struct(">HBB HBBh HBBh HBB10i HBB")


def rect(layer, x, y, w, h):
    return RECT.pack(4, 0x08, 0, 6, 0x0D, 2, layer, 6, 0x0E, 2, 0, 44, 0x10, 3,
                     x, y, x + w, y, x + w, y + h, x, y + h, x, y, 4, 0x11, 0)


def stairs(layer, x, y, steps, step):
    xy = [x, y]
    for i in range(steps):
        xy += [x + (i + 1) * step, y + i * step, x + (i + 1) * step, y + (i + 1) * step]
    xy += [x, y + steps * step]
    return boundary(layer, xy)


def octagon(layer, x, y, w, h):
    c = min(w, h) // 4
    return boundary(layer, [x + c, y, x + w - c, y, x + w, y + c, x + w, y + h - c,
                            x + w - c, y + h, x + c, y + h, x, y + h - c, x, y + c])


def text(layer, x, y, s):
    return (record(0x0C, 0) + record(0x0D, 2, struct.pack(">h", layer)) +
            record(0x16, 2, struct.pack(">h", 0)) + record(0x10, 3, struct.pack(">2i", x, y)) +
            string(0x19, s) + ENDEL)


def shapes(n, field, serial):
    parts = []
    for i in range(n):
        x, y = rng.randint(0, field), rng.randint(0, field)
        if i % 3 == 0:
            parts.append(rect(10, x, y, 120, 120))
        elif i % 50 == 1:
            parts.append(stairs(11, x, y, 20, 40))
        elif i % 1000 == 2:
            parts.append(text(20, x, y, "N%d" % (serial + i)))
        elif kind == "flat45" and i % 2:
            parts.append(octagon(1 + i % 8, x, y, rng.randint(50, 5000), rng.randint(50, 5000)))
        else:
            parts.append(rect(1 + i % 8, x, y, rng.randint(50, 5000), rng.randint(50, 5000)))
    return b"".join(parts)


def sref(name, x, y):
    return (record(0x0A, 0) + string(0x12, name) + record(0x10, 3, struct.pack(">2i", x, y)) +
            ENDEL)


def aref(name, x, y, cols, rows, dx, dy):
    return (record(0x0B, 0) + string(0x12, name) + record(0x13, 2, struct.pack(">2h", cols, rows))
            + record(0x10, 3, struct.pack(">6i", x, y, x + cols * dx, y, x, y + rows * dy)) + ENDEL)


with open(out, "wb") as f:
    f.write(record(0x00, 2, struct.pack(">h", 600)) + record(0x01, 2, struct.pack(">12h", *([0] * 12))))
    f.write(string(0x02, "BENCH") + record(0x03, 5, bytes.fromhex("3E4189374BC6A7EF3944B82FA09B5A54")))
    size = 0
    if kind in ("flat", "flat45"):
        f.write(BGNSTR + string(0x06, "TOP"))
        serial = 0
        while f.tell() < target:
            f.write(shapes(10000, 20000000, serial))
            serial += 10000
        f.write(record(0x07, 0))
    else:
        leaves = 0
        # Leaves take about 90% of the file; blocks place them.
        while f.tell() < target * 0.9 or leaves < 2:
            f.write(BGNSTR + string(0x06, "LEAF%d" % leaves))
            f.write(shapes(400, 20000, leaves * 400) + record(0x07, 0))
            leaves += 1
        blocks = max(1, leaves // 10)
        for b in range(blocks):
            f.write(BGNSTR + string(0x06, "BLOCK%d" % b))
            body = [aref("LEAF%d" % ((b * 40 + i) % leaves), i * 25000, 0, 8, 16, 25000, 25000)
                    for i in range(40)]
            body += [sref("LEAF%d" % ((b + i) % leaves), i * 30000, 500000) for i in range(100)]
            f.write(b"".join(body) + record(0x07, 0))
        f.write(BGNSTR + string(0x06, "TOP"))
        f.write(b"".join(sref("BLOCK%d" % b, (b % 20) * 2000000, (b // 20) * 2000000)
                         for b in range(blocks)) + record(0x07, 0))
    f.write(record(0x04, 0))
print("%s: %d bytes" % (out, os.path.getsize(out)))
