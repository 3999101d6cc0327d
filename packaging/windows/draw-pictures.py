#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Draws the installer's own pictures from the effect's panel, so setup.exe
shows ORVA Filter rather than NSIS's defaults:

  orva.ico     the Frequency knob as the panel draws it, round, at 16, 24,
               32 and 48 pixels (the installer's, the uninstaller's and so
               the Apps entry's icon)
  welcome.bmp  164 x 314, the welcome and finish pages' side picture: the
               panel on the panel's own dark colour
  header.bmp   150 x 57, the other pages' header picture: the Frequency
               knob beside the lettering of the panel's title strip

  draw-pictures.py SKIN_PNG SKIN_XML OUT_DIR

The panel's size and the knob's place come from the skin layout; the PNG
is decoded here (no imaging library), and the output depends only on the
two files, byte for byte.
"""
import re
import struct
import sys
import zlib


def read_png(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        sys.exit(f"draw-pictures.py: {path} is not a PNG")
    at, idat, header = 8, b"", None
    while at < len(data):
        length, kind = struct.unpack_from(">I4s", data, at)
        chunk = data[at + 8:at + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", chunk)
        elif kind == b"IDAT":
            idat += chunk
        at += 12 + length
    width, height, depth, colour, _, _, interlace = header
    if depth != 8 or colour not in (2, 6) or interlace:
        sys.exit(f"draw-pictures.py: {path}: only 8-bit RGB or RGBA, not interlaced")
    channels = 4 if colour == 6 else 3
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            left = line[i - channels] if i >= channels else 0
            up = previous[i]
            corner = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - corner
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - corner)
                line[i] = (line[i] + (left if pa <= pb and pa <= pc else up if pb <= pc else corner)) & 255
        rows.append([tuple(line[x * channels:x * channels + channels]) + ((255,) if channels == 3 else ())
                     for x in range(width)])
        previous = line
    return rows


def crop(image, x, y, w, h):
    return [row[x:x + w] for row in image[y:y + h]]


def scale(image, w, h):
    """Box-filtered resize: each output pixel averages the source area it covers."""
    sh, sw = len(image), len(image[0])
    out = []
    for oy in range(h):
        y0, y1 = oy * sh / h, (oy + 1) * sh / h
        row = []
        for ox in range(w):
            x0, x1 = ox * sw / w, (ox + 1) * sw / w
            acc, total = [0.0] * 4, 0.0
            for sy in range(int(y0), min(sh, int(y1 + 0.999999))):
                wy = min(y1, sy + 1) - max(y0, sy)
                for sx in range(int(x0), min(sw, int(x1 + 0.999999))):
                    weight = wy * (min(x1, sx + 1) - max(x0, sx))
                    if weight <= 0:
                        continue
                    pixel = image[sy][sx]
                    a = pixel[3] / 255.0
                    for c in range(3):
                        acc[c] += pixel[c] * a * weight
                    acc[3] += a * weight
                    total += weight
            alpha = acc[3] / total if total else 0.0
            row.append(tuple(int(round(acc[c] / acc[3])) if acc[3] else 0 for c in range(3))
                       + (int(round(alpha * 255)),))
        out.append(row)
    return out


def round_mask(image):
    """Keeps the disc inside the square, with a soft one-pixel edge."""
    n = len(image)
    centre, radius = (n - 1) / 2.0, n / 2.0
    out = []
    for y, row in enumerate(image):
        line = []
        for x, pixel in enumerate(row):
            d = ((x - centre) ** 2 + (y - centre) ** 2) ** 0.5
            cover = max(0.0, min(1.0, radius - d))
            line.append(pixel[:3] + (int(round(pixel[3] * cover)),))
        out.append(line)
    return out


def over(canvas, image, left, top):
    for y, row in enumerate(image):
        for x, (r, g, b, a) in enumerate(row):
            base = canvas[top + y][left + x]
            canvas[top + y][left + x] = tuple(int(round((c * a + d * (255 - a)) / 255))
                                              for c, d in zip((r, g, b), base[:3])) + (255,)


def bmp(image):
    """A 24-bit bottom-up BMP, as NSIS's pages want."""
    h, w = len(image), len(image[0])
    stride = (w * 3 + 3) & ~3
    pixels = b"".join(bytes(c for p in row for c in (p[2], p[1], p[0])).ljust(stride, b"\0")
                      for row in reversed(image))
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    return struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(pixels), 0, 0, 14 + len(info)) + info + pixels


def ico(images):
    """An icon file of 32-bit images with their AND masks."""
    entries, blobs = [], []
    offset = 6 + 16 * len(images)
    for image in images:
        n = len(image)
        pixels = b"".join(bytes(c for p in row for c in (p[2], p[1], p[0], p[3])) for row in reversed(image))
        mask_stride = ((n + 31) // 32) * 4
        mask = b"".join(
            bytes(sum(0x80 >> (x % 8) for x in range(byte * 8, min(n, byte * 8 + 8)) if row[x][3] == 0)
                  for byte in range(mask_stride))
            for row in reversed(image))
        info = struct.pack("<IiiHHIIiiII", 40, n, 2 * n, 1, 32, 0, len(pixels) + len(mask), 0, 0, 0, 0)
        blob = info + pixels + mask
        entries.append(struct.pack("<BBBBHHII", n % 256, n % 256, 0, 0, 1, 32, len(blob), offset))
        blobs.append(blob)
        offset += len(blob)
    return struct.pack("<HHH", 0, 1, len(images)) + b"".join(entries) + b"".join(blobs)


def main():
    if len(sys.argv) != 4:
        sys.exit("usage: draw-pictures.py SKIN_PNG SKIN_XML OUT_DIR")
    atlas = read_png(sys.argv[1])
    with open(sys.argv[2], encoding="utf-8") as f:
        layout = f.read()
    size = re.search(r'<Skin [^>]*width="(\d+)" height="(\d+)"', layout)
    knob = re.search(r'<slider action="effect slider 1"[^>]*>\s*<pos x="(\d+)" y="(\d+)" '
                     r'width="(\d+)" height="(\d+)"', layout)
    if not size or not knob:
        sys.exit("draw-pictures.py: the layout gives no panel size or no Frequency knob")
    panel = crop(atlas, 0, 0, int(size.group(1)), int(size.group(2)))
    kx, ky, kw, kh = (int(v) for v in knob.groups())
    knob_image = crop(atlas, kx, ky, kw, kh)
    # The panel's own background, from just inside its left edge.
    dark = panel[len(panel) // 2][2][:3] + (255,)
    out = sys.argv[3]

    with open(f"{out}/orva.ico", "wb") as f:
        f.write(ico([round_mask(scale(knob_image, n, n)) for n in (16, 24, 32, 48)]))

    welcome = [[dark] * 164 for _ in range(314)]
    shown = scale(panel, 156, round(156 * len(panel) / len(panel[0])))
    over(welcome, shown, 4, (314 - len(shown)) // 2)
    with open(f"{out}/welcome.bmp", "wb") as f:
        f.write(bmp(welcome))

    header = [[dark] * 150 for _ in range(57)]
    over(header, round_mask(scale(knob_image, 45, 45)), 100, 6)
    # The title strip's lettering, pixel for pixel.
    title = crop(panel, len(panel[0]) // 2 - 48, 0, 96, 22)
    over(header, title, 2, (57 - len(title)) // 2)
    with open(f"{out}/header.bmp", "wb") as f:
        f.write(bmp(header))


main()
