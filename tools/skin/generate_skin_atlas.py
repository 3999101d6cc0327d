# SPDX-License-Identifier: MIT
"""Draw the effect's skin image atlas, resources/skin.png, and its bakes.

The atlas is 202 x 392 pixels, 8-bit RGBA, every pixel opaque. Its top 145
rows are the panel at rest (the background and every "up" state of
resources/skin.xml); below it sit the lit lamp, pin and X icons, the switch
and reset boxes with their magenta outlines, the 25 knob frames and the
knobs' clip mask, each at the place resources/skin.xml names for it.
Everything else is black.

The same drawing is also made at 2x and 3x (resources/skin@2x.png, 404 x 784,
and resources/skin@3x.png, 606 x 1176): cairo draws it at that scale, it is
not the 1x image enlarged, and every part lands at s times its 1x corner.
For the status line the panel core draws without cairo, the glyphs of
printable ASCII are baked too, per scale, in the font and size the status
line uses (DejaVu Sans Bold, 10 px x scale): their coverage side by side in
resources/status-glyphs@Nx.png (8-bit grey) and their metrics in
resources/status-glyphs.json.

Run from the repository root (or anywhere; paths are taken from this file):

    /usr/bin/python3 tools/skin/generate_skin_atlas.py

It writes those files into resources/ (or into the folder given as its
argument). The output is byte-identical from run to run.
It needs Debian's python3-cairo, python3-png, fontconfig and the DejaVu fonts
(tools/skin/requirements-debian.txt).

Every state image is cut out of a full rendering of the panel with just that
control changed, so a state drawn over the background lines up pixel for
pixel and only the changed control differs.
"""

import json
import math
import os
import subprocess
import sys

import cairo
import png

REPO_ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
OUTPUT = os.path.join(REPO_ROOT, "resources", "skin.png")

ATLAS_W, ATLAS_H = 202, 392
PANEL_W, PANEL_H = 202, 145
SCALES = (1, 2, 3)

# The scale being drawn: every surface below is SCALE times its size in 1x
# pixels, drawn in 1x coordinates through cairo's device scale.
SCALE = 1

# The status line's font size in 1x pixels, and the characters it can show.
STATUS_TEXT_PX = 10.0
STATUS_CHARS = range(0x20, 0x7F)

# Font: DejaVu Sans Bold through cairo's toy API. fontconfig must resolve
# the family to the DejaVu file, otherwise the output would depend on
# whatever fonts the machine happens to have.
FONT_FAMILY = "DejaVu Sans"
FONT_FILE = "DejaVuSans-Bold.ttf"

# ---------------------------------------------------------------------------
# Colours (r, g, b in 0..1)


def rgb(hex_colour):
    hex_colour = hex_colour.lstrip("#")
    return tuple(int(hex_colour[i:i + 2], 16) / 255.0 for i in (0, 2, 4))


TITLE_TOP = rgb("#55585e")
TITLE_BOTTOM = rgb("#404247")
FRAME_GREY = rgb("#404247")      # the grey that shows at the panel's corners
TITLE_EDGE = rgb("#2a2b2f")
TITLE_TEXT = rgb("#e9eaee")
PANEL = rgb("#0b0b0d")           # the black panel, flat so knob frames match
LABEL = rgb("#f2f2f5")
BOX_FILL = rgb("#18191d")
BOX_EDGE = rgb("#3c3e44")
BOX_TEXT_OFF = rgb("#a3a5ad")
BOX_TEXT_ON = rgb("#ffffff")
MAGENTA = rgb("#ff2fd2")
MAGENTA_DIM = rgb("#5a1a4c")
ICON_OFF = rgb("#9a9ca3")
ICON_RED = rgb("#ff3c3c")
LAMP_OFF = rgb("#4d3a46")
LAMP_OFF_RIM = rgb("#2c2a2e")
LAMP_ON = rgb("#ff66cc")
LAMP_ON_CORE = rgb("#ffd6f2")
TICK = rgb("#6c6f77")
TICK_MAJOR = rgb("#b4b6bd")
TRACK = rgb("#26272c")
KNOB_LIGHT = rgb("#4a4c53")
KNOB_DARK = rgb("#1b1c20")
KNOB_RIM = rgb("#5f626a")
POINTER = rgb("#ffffff")
STATUS_FILL = rgb("#16171b")
STATUS_EDGE = rgb("#26272c")
MASK_BORDER = rgb("#c8c8c8")

# ---------------------------------------------------------------------------
# Geometry shared with resources/skin.xml

LAMP_RECT = (7, 3, 16, 16)
PIN_RECT = (155, 3, 17, 16)
CLOSE_RECT = (178, 3, 17, 16)
BOX1_RECT = (121, 27, 67, 17)
BOX2_RECT = (121, 47, 67, 17)
KNOB1_POS = (29, 71)
KNOB2_POS = (135, 71)
KNOB_SIZE = 37
STATUS_RECT = (4, 126, 193, 12)
TITLE_H = 22

FRAMES = 25
FRAMES_PER_ROW = 5
FRAMES_ORIGIN = (2, 164)
MASK_ORIGIN = (2, 353)

# Knob travel: 270 degrees clockwise, from the 7:30 position through straight
# up (the middle frame) to the 4:30 position. Angles are measured clockwise
# from straight up.
SWEEP_START = -135.0
SWEEP = 270.0

KNOB_RADIUS = 11.5     # knob cap
TRACK_RADIUS = 15.5    # arc track, centre line
TRACK_WIDTH = 2.6
TICK_INNER = 20.0      # tick ring lies outside the clip-mask disc (r 18.5)
TICK_OUTER = 22.5
TICK_COUNT = 11


# ---------------------------------------------------------------------------
# Helpers


def check_font():
    """Refuse to draw with a substitute font."""
    try:
        found = subprocess.run(
            ["fc-match", "-f", "%{file}", FONT_FAMILY + ":bold"],
            check=True, capture_output=True, text=True).stdout
    except (OSError, subprocess.CalledProcessError) as err:
        sys.exit("fc-match failed (%s); install fontconfig" % err)
    if os.path.basename(found) != FONT_FILE:
        sys.exit("fontconfig resolves %r to %r, not %s; install fonts-dejavu-core"
                 % (FONT_FAMILY, found, FONT_FILE))


def font_options():
    # Fixed explicitly so that the user's fontconfig settings cannot change
    # the result: grey-scale anti-aliasing, slight hinting, integer metrics.
    opts = cairo.FontOptions()
    opts.set_antialias(cairo.ANTIALIAS_GRAY)
    opts.set_hint_style(cairo.HINT_STYLE_SLIGHT)
    opts.set_hint_metrics(cairo.HINT_METRICS_ON)
    opts.set_subpixel_order(cairo.SUBPIXEL_ORDER_DEFAULT)
    return opts


def set_font(ctx, size):
    ctx.select_font_face(FONT_FAMILY, cairo.FONT_SLANT_NORMAL, cairo.FONT_WEIGHT_BOLD)
    ctx.set_font_size(size)
    ctx.set_font_options(font_options())


def text_width(ctx, text, tracking):
    width = 0.0
    for ch in text:
        width += ctx.text_extents(ch).x_advance + tracking
    return width - tracking if text else 0.0


def draw_text(ctx, text, x, baseline, size, colour, tracking=0.0, align="left"):
    """Letter-spaced single-line text with every glyph on a whole pixel."""
    set_font(ctx, size)
    width = text_width(ctx, text, tracking)
    if align == "center":
        x -= width / 2.0
    elif align == "right":
        x -= width
    ctx.set_source_rgb(*colour)
    pen = round(x)
    for ch in text:
        ctx.move_to(pen, round(baseline))
        ctx.show_text(ch)
        pen += ctx.text_extents(ch).x_advance + tracking
    ctx.new_path()


def new_surface(width, height):
    """An ARGB32 surface `width` x `height` in 1x pixels at the scale drawn."""
    surface = cairo.ImageSurface(cairo.FORMAT_ARGB32, width * SCALE, height * SCALE)
    surface.set_device_scale(SCALE, SCALE)
    return surface


def rounded_rect(ctx, x, y, w, h, r):
    ctx.new_sub_path()
    ctx.arc(x + w - r, y + r, r, -math.pi / 2, 0)
    ctx.arc(x + w - r, y + h - r, r, 0, math.pi / 2)
    ctx.arc(x + r, y + h - r, r, math.pi / 2, math.pi)
    ctx.arc(x + r, y + r, r, math.pi, 3 * math.pi / 2)
    ctx.close_path()


def polar(cx, cy, radius, degrees):
    """Point at `degrees` clockwise from straight up."""
    a = math.radians(degrees)
    return cx + radius * math.sin(a), cy - radius * math.cos(a)


def cairo_angle(degrees):
    """Clockwise-from-up degrees to cairo's arc angle (from +x, clockwise)."""
    return math.radians(degrees - 90.0)


def frame_angle(frame):
    return SWEEP_START + SWEEP * frame / (FRAMES - 1)


# ---------------------------------------------------------------------------
# Panel parts


def draw_title_bar(ctx):
    grad = cairo.LinearGradient(0, 0, 0, TITLE_H)
    grad.add_color_stop_rgb(0, *TITLE_TOP)
    grad.add_color_stop_rgb(1, *TITLE_BOTTOM)
    ctx.rectangle(0, 0, PANEL_W, TITLE_H)
    ctx.set_source(grad)
    ctx.fill()
    # A hair of light along the top edge and a dark seam under the bar.
    ctx.rectangle(0, 0, PANEL_W, 1)
    ctx.set_source_rgba(1, 1, 1, 0.10)
    ctx.fill()
    ctx.rectangle(0, TITLE_H - 1, PANEL_W, 1)
    ctx.set_source_rgb(*TITLE_EDGE)
    ctx.fill()
    draw_text(ctx, "ORVA FILTER", PANEL_W / 2.0, 15, 9.5, TITLE_TEXT,
              tracking=1, align="center")


def draw_lamp(ctx, lit):
    x, y, w, h = LAMP_RECT
    cx, cy = x + w / 2.0, y + h / 2.0
    if lit:
        # Soft glow inside the lamp's own square.
        glow = cairo.RadialGradient(cx, cy, 3.0, cx, cy, 8.0)
        glow.add_color_stop_rgba(0, LAMP_ON[0], LAMP_ON[1], LAMP_ON[2], 0.55)
        glow.add_color_stop_rgba(1, LAMP_ON[0], LAMP_ON[1], LAMP_ON[2], 0.0)
        ctx.rectangle(x, y, w, h)
        ctx.set_source(glow)
        ctx.fill()
    ctx.arc(cx, cy, 5.5, 0, 2 * math.pi)
    ctx.set_source_rgb(*LAMP_OFF_RIM)
    ctx.fill()
    body = cairo.RadialGradient(cx - 1.2, cy - 1.5, 0.5, cx, cy, 4.5)
    if lit:
        body.add_color_stop_rgb(0, *LAMP_ON_CORE)
        body.add_color_stop_rgb(1, *LAMP_ON)
    else:
        body.add_color_stop_rgb(0, *[min(1.0, c + 0.10) for c in LAMP_OFF])
        body.add_color_stop_rgb(1, *LAMP_OFF)
    ctx.arc(cx, cy, 4.5, 0, 2 * math.pi)
    ctx.set_source(body)
    ctx.fill()


def draw_pin(ctx, lit):
    x, y, w, h = PIN_RECT
    cx = x + w / 2.0
    colour = ICON_RED if lit else ICON_OFF
    ctx.set_source_rgb(*colour)
    # Push-pin seen from the side: head, collar, needle.
    rounded_rect(ctx, cx - 3, y + 3, 6, 5, 1.2)
    ctx.fill()
    ctx.rectangle(cx - 5, y + 8, 10, 1.5)
    ctx.fill()
    ctx.set_line_width(1.4)
    ctx.set_line_cap(cairo.LINE_CAP_ROUND)
    ctx.move_to(cx, y + 9.5)
    ctx.line_to(cx, y + 13.5)
    ctx.stroke()


def draw_close(ctx, lit):
    x, y, w, h = CLOSE_RECT
    cx, cy = x + w / 2.0, y + h / 2.0
    ctx.set_source_rgb(*(ICON_RED if lit else ICON_OFF))
    ctx.set_line_width(1.8)
    ctx.set_line_cap(cairo.LINE_CAP_ROUND)
    d = 3.6
    ctx.move_to(cx - d, cy - d)
    ctx.line_to(cx + d, cy + d)
    ctx.move_to(cx + d, cy - d)
    ctx.line_to(cx - d, cy + d)
    ctx.stroke()


def draw_body(ctx):
    # The grey frame around the panel, then the black panel with curved corners.
    ctx.rectangle(0, TITLE_H, PANEL_W, PANEL_H - TITLE_H)
    ctx.set_source_rgb(*FRAME_GREY)
    ctx.fill()
    rounded_rect(ctx, 2, TITLE_H + 1, PANEL_W - 4, PANEL_H - TITLE_H - 3, 6)
    ctx.set_source_rgb(*PANEL)
    ctx.fill()


def draw_box(ctx, rect, text, hot, on=False):
    x, y, w, h = rect
    rounded_rect(ctx, x + 0.5, y + 0.5, w - 1, h - 1, 3)
    ctx.set_source_rgb(*BOX_FILL)
    ctx.fill_preserve()
    ctx.set_line_width(1.0)
    ctx.set_source_rgb(*(MAGENTA if hot else BOX_EDGE))
    ctx.stroke()
    if on:
        # A faint magenta wash inside the lit box.
        rounded_rect(ctx, x + 1.5, y + 1.5, w - 3, h - 3, 2)
        ctx.set_source_rgba(MAGENTA[0], MAGENTA[1], MAGENTA[2], 0.16)
        ctx.fill()
    if text:
        draw_text(ctx, text, x + w / 2.0, y + 12, 8.0,
                  BOX_TEXT_ON if on else BOX_TEXT_OFF, tracking=1, align="center")


def draw_ticks(ctx, pos):
    cx, cy = pos[0] + KNOB_SIZE / 2.0, pos[1] + KNOB_SIZE / 2.0
    ctx.set_line_cap(cairo.LINE_CAP_ROUND)
    for i in range(TICK_COUNT):
        deg = SWEEP_START + SWEEP * i / (TICK_COUNT - 1)
        major = i in (0, TICK_COUNT // 2, TICK_COUNT - 1)
        inner = TICK_INNER - (0.5 if major else 0.0)
        x0, y0 = polar(cx, cy, inner, deg)
        x1, y1 = polar(cx, cy, TICK_OUTER if major else TICK_OUTER - 1.0, deg)
        ctx.move_to(x0, y0)
        ctx.line_to(x1, y1)
        ctx.set_line_width(1.3 if major else 1.0)
        ctx.set_source_rgb(*(TICK_MAJOR if major else TICK))
        ctx.stroke()


def draw_knob(ctx, pos, frame):
    """One knob at `pos` (top-left of its 37 x 37 square), turned to `frame` (0-based)."""
    cx, cy = pos[0] + KNOB_SIZE / 2.0, pos[1] + KNOB_SIZE / 2.0
    angle = frame_angle(frame)

    # Arc track over the knob's whole travel, then the magenta value arc.
    ctx.set_line_cap(cairo.LINE_CAP_BUTT)
    ctx.set_line_width(TRACK_WIDTH)
    ctx.arc(cx, cy, TRACK_RADIUS, cairo_angle(SWEEP_START), cairo_angle(SWEEP_START + SWEEP))
    ctx.set_source_rgb(*TRACK)
    ctx.stroke()
    if frame > 0:
        ctx.arc(cx, cy, TRACK_RADIUS, cairo_angle(SWEEP_START), cairo_angle(angle))
        ctx.set_source_rgb(*MAGENTA)
        ctx.stroke()

    # Drop shadow, cap with a top-lit gradient, and a thin rim.
    ctx.arc(cx, cy + 0.8, KNOB_RADIUS + 0.6, 0, 2 * math.pi)
    ctx.set_source_rgba(0, 0, 0, 0.8)
    ctx.fill()
    cap = cairo.LinearGradient(cx, cy - KNOB_RADIUS, cx, cy + KNOB_RADIUS)
    cap.add_color_stop_rgb(0, *KNOB_LIGHT)
    cap.add_color_stop_rgb(1, *KNOB_DARK)
    ctx.arc(cx, cy, KNOB_RADIUS, 0, 2 * math.pi)
    ctx.set_source(cap)
    ctx.fill()
    rim = cairo.LinearGradient(cx, cy - KNOB_RADIUS, cx, cy + KNOB_RADIUS)
    rim.add_color_stop_rgba(0, KNOB_RIM[0], KNOB_RIM[1], KNOB_RIM[2], 1.0)
    rim.add_color_stop_rgba(1, KNOB_RIM[0], KNOB_RIM[1], KNOB_RIM[2], 0.15)
    ctx.arc(cx, cy, KNOB_RADIUS - 0.5, 0, 2 * math.pi)
    ctx.set_line_width(1.0)
    ctx.set_source(rim)
    ctx.stroke()
    # Inner face, a touch darker, so the cap reads as a ridged skirt.
    face = cairo.LinearGradient(cx, cy - 8, cx, cy + 8)
    face.add_color_stop_rgb(0, *[c * 0.85 for c in KNOB_LIGHT])
    face.add_color_stop_rgb(1, *[c * 1.15 for c in KNOB_DARK])
    ctx.arc(cx, cy, 8.0, 0, 2 * math.pi)
    ctx.set_source(face)
    ctx.fill()

    # Pointer line from near the centre out to the cap's edge.
    x0, y0 = polar(cx, cy, 3.0, angle)
    x1, y1 = polar(cx, cy, KNOB_RADIUS - 2.2, angle)
    ctx.set_line_cap(cairo.LINE_CAP_ROUND)
    ctx.set_line_width(2.0)
    ctx.move_to(x0, y0)
    ctx.line_to(x1, y1)
    ctx.set_source_rgb(*POINTER)
    ctx.stroke()


def draw_status_strip(ctx):
    x, y, w, h = STATUS_RECT
    rounded_rect(ctx, x - 0.5, y - 0.5, w + 1, h + 1, 2.5)
    ctx.set_source_rgb(*STATUS_FILL)
    ctx.fill_preserve()
    ctx.set_line_width(1.0)
    ctx.set_source_rgb(*STATUS_EDGE)
    ctx.stroke()


def render_panel(lamp=False, pin=False, close=False,
                 box1="off", box2_hot=False, knob1=12, knob2=0):
    """The 202 x 145 panel. Defaults give the panel at rest.

    box1 is "off" (at rest), "off_hot" (OFF, magenta outline) or "on".
    knob1 and knob2 are 0-based frame numbers.
    """
    surface = new_surface(PANEL_W, PANEL_H)
    ctx = cairo.Context(surface)
    ctx.set_antialias(cairo.ANTIALIAS_GRAY)
    ctx.set_source_rgb(0, 0, 0)
    ctx.paint()

    draw_title_bar(ctx)
    draw_lamp(ctx, lamp)
    draw_pin(ctx, pin)
    draw_close(ctx, close)
    draw_body(ctx)

    label_x = 14
    draw_text(ctx, "EXTENDED RANGE", label_x, BOX1_RECT[1] + 12, 8.0, LABEL, tracking=1)
    draw_text(ctx, "RESET", label_x, BOX2_RECT[1] + 12, 8.0, LABEL, tracking=1)
    draw_box(ctx, BOX1_RECT, "ON" if box1 == "on" else "OFF",
             hot=box1 != "off", on=box1 == "on")
    draw_box(ctx, BOX2_RECT, "", hot=box2_hot)

    for pos, frame, label in ((KNOB1_POS, knob1, "FREQUENCY"),
                              (KNOB2_POS, knob2, "RESONANCE")):
        draw_ticks(ctx, pos)
        draw_knob(ctx, pos, frame)
        draw_text(ctx, label, pos[0] + KNOB_SIZE / 2.0, 120, 7.5, LABEL,
                  tracking=1, align="center")

    draw_status_strip(ctx)
    surface.flush()
    return surface


def render_clip_mask():
    """Black disc on white, the disc filling the knob's 37 x 37 square."""
    surface = new_surface(KNOB_SIZE, KNOB_SIZE)
    ctx = cairo.Context(surface)
    ctx.set_antialias(cairo.ANTIALIAS_GRAY)
    ctx.set_source_rgb(1, 1, 1)
    ctx.paint()
    ctx.arc(KNOB_SIZE / 2.0, KNOB_SIZE / 2.0, KNOB_SIZE / 2.0, 0, 2 * math.pi)
    ctx.set_source_rgb(0, 0, 0)
    ctx.fill()
    surface.flush()
    return surface


# ---------------------------------------------------------------------------
# Atlas assembly


def paste(ctx, source, src_rect, dest):
    """Copy src_rect (x, y, w, h) of `source` to `dest` (x, y) unchanged."""
    sx, sy, w, h = src_rect
    ctx.save()
    ctx.rectangle(dest[0], dest[1], w, h)
    ctx.clip()
    ctx.set_operator(cairo.OPERATOR_SOURCE)
    ctx.set_source_surface(source, dest[0] - sx, dest[1] - sy)
    ctx.paint()
    ctx.restore()


def build_atlas():
    atlas = new_surface(ATLAS_W, ATLAS_H)
    ctx = cairo.Context(atlas)
    ctx.set_source_rgb(0, 0, 0)
    ctx.paint()

    rest = render_panel()
    paste(ctx, rest, (0, 0, PANEL_W, PANEL_H), (0, 0))

    paste(ctx, render_panel(lamp=True), LAMP_RECT, (0, 147))
    paste(ctx, render_panel(box1="on"), BOX1_RECT, (20, 146))
    paste(ctx, render_panel(box1="off_hot"), BOX1_RECT, (92, 146))
    paste(ctx, render_panel(pin=True), PIN_RECT, (164, 147))
    paste(ctx, render_panel(close=True), CLOSE_RECT, (185, 147))
    paste(ctx, render_panel(box2_hot=True), BOX2_RECT, (48, 352))

    # Knob frames, cut from the first knob's place on the panel; the second
    # knob's surroundings inside its square are the same (checked below).
    for frame in range(FRAMES):
        row, col = divmod(frame, FRAMES_PER_ROW)
        dest = (FRAMES_ORIGIN[0] + col * KNOB_SIZE, FRAMES_ORIGIN[1] + row * KNOB_SIZE)
        panel = render_panel(knob1=frame)
        paste(ctx, panel, KNOB1_POS + (KNOB_SIZE, KNOB_SIZE), dest)

    # Clip mask with a 1 px light border in the black around it.
    mx, my = MASK_ORIGIN
    ctx.rectangle(mx - 0.5, my - 0.5, KNOB_SIZE + 1, KNOB_SIZE + 1)
    ctx.set_antialias(cairo.ANTIALIAS_NONE)
    ctx.set_line_width(1.0)
    ctx.set_source_rgb(*MASK_BORDER)
    ctx.stroke()
    ctx.set_antialias(cairo.ANTIALIAS_DEFAULT)
    paste(ctx, render_clip_mask(), (0, 0, KNOB_SIZE, KNOB_SIZE), MASK_ORIGIN)

    atlas.flush()
    return atlas


def pixels_rgba(surface):
    """Rows of 8-bit RGBA from an opaque ARGB32 surface."""
    w, h, stride = surface.get_width(), surface.get_height(), surface.get_stride()
    data = bytes(surface.get_data())
    # ARGB32 is a native-endian 32-bit word per pixel.
    if sys.byteorder == "little":
        b_i, g_i, r_i, a_i = 0, 1, 2, 3
    else:
        a_i, r_i, g_i, b_i = 0, 1, 2, 3
    rows = []
    for y in range(h):
        src = data[y * stride:y * stride + 4 * w]
        alpha = src[a_i::4]
        if alpha != b"\xff" * w:
            raise RuntimeError("pixel row %d is not fully opaque" % y)
        row = bytearray(4 * w)
        row[0::4] = src[r_i::4]
        row[1::4] = src[g_i::4]
        row[2::4] = src[b_i::4]
        row[3::4] = alpha
        rows.append(bytes(row))
    return rows


def write_png(path, width, height, rows):
    """8-bit RGBA, not interlaced, written with pypng (Debian's python3-png).

    Not with cairo's own writer: cairo stores an opaque image as RGB without
    alpha, and the host expects RGBA. pypng writes no text or time chunks, so
    the bytes depend on the pixels alone.
    """
    writer = png.Writer(width, height, greyscale=False, alpha=True, bitdepth=8,
                        interlace=False, compression=9)
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        writer.write(f, rows)
    os.replace(tmp, path)


def check_knob_places(rest):
    """Both knobs' squares in the background must equal their default frames."""
    rows = pixels_rgba(rest)

    def cut(panel_rows, pos):
        x, y, size = pos[0] * SCALE, pos[1] * SCALE, KNOB_SIZE * SCALE
        return [panel_rows[y + i][4 * x:4 * (x + size)] for i in range(size)]

    def square(pos):
        return cut(rows, pos)

    def frame_square(frame):
        return cut(pixels_rgba(render_panel(knob1=frame)), KNOB1_POS)

    if square(KNOB2_POS) != frame_square(0):
        raise RuntimeError("second knob's square differs from frame 1")
    if square(KNOB1_POS) != frame_square(12):
        raise RuntimeError("first knob's square differs from frame 13")


def write_grey_png(path, width, height, rows):
    writer = png.Writer(width, height, greyscale=True, alpha=False, bitdepth=8,
                        interlace=False, compression=9)
    tmp = path + ".tmp"
    with open(tmp, "wb") as f:
        writer.write(f, rows)
    os.replace(tmp, path)


def hexfloat(value):
    """A metric exactly as cairo gives it, in a form every reader takes."""
    return float(value).hex()


def bake_glyphs():
    """The status line's glyphs at SCALE: coverage rows and metrics.

    Each glyph is drawn alone at a whole-pixel origin, as the status line
    places every glyph (integer advances, whole-pixel pen), and cut to the
    box of its non-zero coverage. The metrics are cairo's own: the advance,
    the ink box (for centring the ink) and the font's ascent and descent.
    """
    size = STATUS_TEXT_PX * SCALE
    probe = cairo.Context(cairo.ImageSurface(cairo.FORMAT_A8, 1, 1))
    set_font(probe, size)
    ascent, descent = probe.font_extents()[0:2]
    pad = int(size)  # room around the origin for any glyph's ink
    cell = 2 * pad + int(size)
    glyphs = []
    for code in STATUS_CHARS:
        ch = chr(code)
        ext = probe.text_extents(ch)
        surface = cairo.ImageSurface(cairo.FORMAT_A8, cell, cell)
        ctx = cairo.Context(surface)
        set_font(ctx, size)
        ctx.set_source_rgba(1, 1, 1, 1)
        ctx.move_to(pad, pad + int(size))
        ctx.show_text(ch)
        surface.flush()
        stride = surface.get_stride()
        data = bytes(surface.get_data())
        rows = [data[y * stride:y * stride + cell] for y in range(cell)]
        ink_rows = [y for y in range(cell) if any(rows[y])]
        ink_cols = [x for x in range(cell) if any(r[x] for r in rows)]
        if ink_rows:
            top, bottom = ink_rows[0], ink_rows[-1] + 1
            left, right = ink_cols[0], ink_cols[-1] + 1
        else:
            top = bottom = left = right = pad
        glyphs.append({
            "code": code,
            "advance": hexfloat(ext.x_advance),
            "inkLeft": hexfloat(ext.x_bearing),
            "inkWidth": hexfloat(ext.width),
            "left": left - pad,
            "top": top - (pad + int(size)),
            "width": right - left,
            "height": bottom - top,
            "rows": [r[left:right] for r in rows[top:bottom]],
        })
    # Side by side, one pixel apart, top-aligned.
    strip_h = max(1, max(g["height"] for g in glyphs))
    strip = [bytearray() for _ in range(strip_h)]
    for g in glyphs:
        g["x"] = len(strip[0])
        for y in range(strip_h):
            part = g["rows"][y] if y < g["height"] else bytes(g["width"])
            strip[y] += part + b"\0"
        del g["rows"]
    metrics = {"scale": SCALE, "size": size, "ascent": hexfloat(ascent),
               "descent": hexfloat(descent), "glyphs": glyphs}
    return [bytes(r) for r in strip], metrics


def metrics_json(scales):
    """The glyph metrics as JSON, one glyph a line."""
    parts = []
    for m in scales:
        glyphs = ",\n".join("    " + json.dumps(g, sort_keys=True) for g in m["glyphs"])
        head = ", ".join("%s: %s" % (json.dumps(k), json.dumps(m[k]))
                         for k in sorted(m) if k != "glyphs")
        parts.append('  {%s, "glyphs": [\n%s\n  ]}' % (head, glyphs))
    return '{"font": %s, "scales": [\n%s\n]}\n' % (json.dumps(FONT_FILE), ",\n".join(parts))


def main():
    global SCALE
    check_font()
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(REPO_ROOT, "resources")
    glyph_metrics = []
    written = []
    for scale in SCALES:
        SCALE = scale
        atlas = build_atlas()
        check_knob_places(render_panel())
        suffix = "" if scale == 1 else "@%dx" % scale
        path = os.path.join(out_dir, "skin%s.png" % suffix)
        write_png(path, ATLAS_W * scale, ATLAS_H * scale, pixels_rgba(atlas))
        written.append(path)
        strip, metrics = bake_glyphs()
        path = os.path.join(out_dir, "status-glyphs@%dx.png" % scale)
        write_grey_png(path, len(strip[0]), len(strip), strip)
        written.append(path)
        glyph_metrics.append(metrics)
    path = os.path.join(out_dir, "status-glyphs.json")
    tmp = path + ".tmp"
    with open(tmp, "w", encoding="ascii") as f:
        f.write(metrics_json(glyph_metrics))
    os.replace(tmp, path)
    written.append(path)
    for path in written:
        print("wrote %s" % os.path.relpath(path, os.getcwd()))


if __name__ == "__main__":
    main()
