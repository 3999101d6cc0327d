# SPDX-License-Identifier: MIT
"""Write the panel core's data as C++: the skin's layout and the baked pixels.

The panel core links neither an XML reader nor a PNG decoder, so at build
time this step reads resources/skin.xml and the bakes (resources/skin.png,
skin@2x.png, skin@3x.png, status-glyphs@Nx.png and status-glyphs.json) and
writes two C++ files the core compiles on every target alike:

    panel_layout_table.cpp   the layout as resources/skin.xml gives it: every
                             button, knob and text zone with its state images'
                             atlas corners, "+N" corners resolved
    panel_atlas_pixels.cpp   each bake's pixels, decoded: the atlases as 8-bit
                             RGB, the glyph strips as 8-bit coverage, and the
                             glyphs' metrics (cairo's own doubles, exactly)

Usage: embed_panel_data.py RESOURCES_DIR OUTPUT_DIR

Needs Debian's python3-png. The output depends on the inputs alone.
"""

import json
import os
import sys
import xml.etree.ElementTree as ElementTree

import png

SCALES = (1, 2, 3)


def fail(message):
    sys.exit("embed_panel_data.py: " + message)


def write_if_changed(path, text):
    # An unchanged file keeps its time stamp, so nothing rebuilds for nothing.
    try:
        with open(path, encoding="ascii") as f:
            if f.read() == text:
                return
    except OSError:
        pass
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="ascii") as f:
        f.write(text)
    os.replace(tmp, path)


def byte_literal(data, indent="    "):
    """`data` as adjacent string literals, 3-digit octal escapes where needed."""
    lines = []
    for start in range(0, len(data), 96):
        out = []
        for b in data[start:start + 96]:
            c = chr(b)
            if 0x20 <= b < 0x7F and c not in '\\"?':
                out.append(c)
            else:
                out.append("\\%03o" % b)
        lines.append(indent + '"' + "".join(out) + '"')
    return "\n".join(lines) if lines else indent + '""'


def rows_array(name, data, row_bytes, height):
    """A 2-D array, one string literal a row (each within the length every
    compiler must take); a row holds `row_bytes` and the literal's zero."""
    rows = []
    for y in range(height):
        rows.append("  {\n%s},"
                    % byte_literal(data[y * row_bytes:(y + 1) * row_bytes], "    "))
    return "constexpr unsigned char %s[%d][%d] = {\n%s\n};\n" % (
        name, height, row_bytes + 1, "\n".join(rows))


# ---------------------------------------------------------------------------
# The layout


def number(node, name):
    text = node.get(name)
    if text is None:
        fail("<%s> has no attribute %r" % (node.tag, name))
    try:
        return int(text)
    except ValueError:
        fail("<%s %s=%r> is not a whole number" % (node.tag, name, text))


def corner(parent, name, origin):
    node = parent.find(name)
    if node is None:
        return None
    values = []
    for axis, base in zip(("x", "y"), origin):
        text = node.get(axis)
        if text is None:
            fail("<%s> has no attribute %r" % (name, axis))
        try:
            values.append(base + int(text[1:]) if text.startswith("+") else int(text))
        except ValueError:
            fail("<%s %s=%r> is not a whole number" % (name, axis, text))
    return tuple(values)


def hexfloat(text):
    """A metric as the generator wrote it (a hexadecimal double), checked."""
    try:
        return float.fromhex(text).hex()
    except (TypeError, ValueError):
        fail("status-glyphs.json: %r is not a hexadecimal number" % (text,))


def point(p):
    return "{%d, %d}" % p


def optional_point(p):
    return "{true, %s}" % point(p) if p else "{false, {0, 0}}"


def c_string(text):
    if any(ord(c) < 0x20 or ord(c) > 0x7E or c in '\\"' for c in text):
        fail("%r: only plain ASCII in an action" % text)
    return '"%s"' % text


def colour(text):
    """The text colour as the skin names it: white, black or #RRGGBB."""
    if text == "black":
        return 0x000000
    if text and len(text) == 7 and text[0] == "#":
        try:
            return int(text[1:], 16)
        except ValueError:
            pass
    return 0xFFFFFF


def layout_source(xml_path):
    root = ElementTree.parse(xml_path).getroot()
    buttons, sliders, zones = [], [], []
    for node in root.findall("button"):
        pos_node, size_node = node.find("pos"), node.find("size")
        if pos_node is None or size_node is None:
            fail("a button without <pos> or <size>")
        pos = (number(pos_node, "x"), number(pos_node, "y"))
        size = (number(size_node, "width"), number(size_node, "height"))
        states = [corner(node, s, pos) for s in ("up", "over", "selected", "down", "overselected")]
        buttons.append("    {%s, %s, {%d, %d}, %s}," % (
            c_string(node.get("action", "")), point(pos), size[0], size[1],
            ", ".join(optional_point(s) for s in states)))
    for node in root.findall("slider"):
        pos_node, fader = node.find("pos"), node.find("fader/pos")
        if pos_node is None or fader is None:
            fail("a slider without <pos> or <fader><pos>")
        pos = (number(pos_node, "x"), number(pos_node, "y"))
        mask = corner(node, "clipmask", pos)
        sliders.append("    {%s, %s, {%d, %d}, %s, %s, %d, %d}," % (
            c_string(node.get("action", "")), point(pos), number(pos_node, "width"),
            number(pos_node, "height"), optional_point(mask),
            point((number(fader, "x"), number(fader, "y"))), number(fader, "nb"),
            number(fader, "nbx")))
    for node in root.findall("textzone"):
        pos_node, size_node, text = node.find("pos"), node.find("size"), node.find("text")
        if pos_node is None or size_node is None or text is None:
            fail("a text zone without <pos>, <size> or <text>")
        pos = (number(pos_node, "x"), number(pos_node, "y"))
        align = {"left": "Left", "right": "Right"}.get(text.get("align", ""), "Centre")
        zones.append("    {%s, {%d, %d}, %s, %s, 0x%06Xu, TextAlign::%s}," % (
            point(pos), number(size_node, "width"), number(size_node, "height"),
            optional_point(corner(node, "up", pos)), c_string(text.get("action", "")),
            colour(text.get("color")), align))
    return """// Generated by tools/skin/embed_panel_data.py from resources/skin.xml.
#include "panel/panel_layout.h"

namespace Orva::Panel {

namespace {

constexpr ButtonLayout Buttons[] = {
%s
};

constexpr SliderLayout Sliders[] = {
%s
};

constexpr TextZoneLayout TextZones[] = {
%s
};

}  // namespace

const SkinLayout Layout = {
    {%d, %d},
    {Buttons, sizeof Buttons / sizeof Buttons[0]},
    {Sliders, sizeof Sliders / sizeof Sliders[0]},
    {TextZones, sizeof TextZones / sizeof TextZones[0]},
};

}  // namespace Orva::Panel
""" % ("\n".join(buttons), "\n".join(sliders), "\n".join(zones),
       number(root, "width"), number(root, "height"))


# ---------------------------------------------------------------------------
# The pixels


def read_png(path, channels):
    width, height, rows, info = png.Reader(filename=path).asDirect()
    if info["bitdepth"] != 8:
        fail("%s: 8 bits a channel expected" % path)
    planes = info["planes"]
    data = bytearray()
    for row in rows:
        row = bytes(row)
        if channels == 3:
            if planes not in (3, 4):
                fail("%s: an RGB image expected" % path)
            pixels = bytearray(3 * width)
            pixels[0::3] = row[0::planes]
            pixels[1::3] = row[1::planes]
            pixels[2::3] = row[2::planes]
            data += pixels
        else:
            if planes != 1:
                fail("%s: a grey image expected" % path)
            data += row
    return width, height, bytes(data)


def pixels_source(resources):
    with open(os.path.join(resources, "status-glyphs.json"), encoding="ascii") as f:
        metrics = json.load(f)
    by_scale = {m["scale"]: m for m in metrics["scales"]}
    parts = []
    atlases, strips = [], []
    for scale in SCALES:
        name = "skin.png" if scale == 1 else "skin@%dx.png" % scale
        width, height, rgb = read_png(os.path.join(resources, name), 3)
        parts.append(rows_array("AtlasPixels%d" % scale, rgb, 3 * width, height))
        atlases.append("    {%d, %d, %d, AtlasPixels%d[0]}," % (width, height, 3 * width + 1, scale))
        width, height, grey = read_png(
            os.path.join(resources, "status-glyphs@%dx.png" % scale), 1)
        parts.append(rows_array("GlyphCoverage%d" % scale, grey, width, height))
        m = by_scale.get(scale)
        if m is None:
            fail("status-glyphs.json has no scale %d" % scale)
        glyphs = []
        for g in m["glyphs"]:
            glyphs.append("    {%s, %s, %s, %d, %d, %d, %d, %d}," % (
                hexfloat(g["advance"]), hexfloat(g["inkLeft"]), hexfloat(g["inkWidth"]), g["left"], g["top"],
                g["width"], g["height"], g["x"]))
        if [g["code"] for g in m["glyphs"]] != list(range(0x20, 0x7F)):
            fail("status-glyphs.json: scale %d does not hold printable ASCII in order" % scale)
        parts.append("constexpr Glyph Glyphs%d[GlyphCount] = {\n%s\n};\n"
                     % (scale, "\n".join(glyphs)))
        strips.append("    {%s, %s, %d, %d, %d, GlyphCoverage%d[0], Glyphs%d}," % (
            hexfloat(m["ascent"]), hexfloat(m["descent"]), width, height, width + 1, scale,
            scale))
    return """// Generated by tools/skin/embed_panel_data.py from the bakes in resources/.
#include "panel/atlas_pixels.h"

namespace Orva::Panel {

namespace {

%s
constexpr Atlas Atlases[] = {
%s
};

constexpr GlyphStrip Strips[] = {
%s
};

}  // namespace

const Atlas& SkinAtlas(int scale) noexcept { return Atlases[HeldScale(scale) - MinScale]; }

const GlyphStrip& StatusGlyphs(int scale) noexcept { return Strips[HeldScale(scale) - MinScale]; }

}  // namespace Orva::Panel
""" % ("\n".join(parts), "\n".join(atlases), "\n".join(strips))


def main():
    if len(sys.argv) != 3:
        fail("usage: embed_panel_data.py RESOURCES_DIR OUTPUT_DIR")
    resources, out_dir = sys.argv[1], sys.argv[2]
    os.makedirs(out_dir, exist_ok=True)
    write_if_changed(os.path.join(out_dir, "panel_layout_table.cpp"),
                     layout_source(os.path.join(resources, "skin.xml")))
    write_if_changed(os.path.join(out_dir, "panel_atlas_pixels.cpp"), pixels_source(resources))


if __name__ == "__main__":
    main()
