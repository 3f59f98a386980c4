"""The text boxes and line segments of an SVG picture of PLplot's svg device,
in page pixels (y down), the texts measured in DejaVu Sans (the font that
fontconfig gives for "sans-serif", which the picture asks for).

    svg_boxes.py FILE.svg...    prints what overlaps in each file
"""
import re
import sys
import xml.etree.ElementTree as ET

from PIL import ImageFont

SVG = "{http://www.w3.org/2000/svg}"
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
_fonts = {}


def _font(size):
    if size not in _fonts:
        _fonts[size] = ImageFont.truetype(FONT, size)
    return _fonts[size]


def _matrix(text):
    m = re.match(r"matrix\(([^)]*)\)", text or "")
    if not m:
        return (1, 0, 0, 1, 0, 0)
    return tuple(float(v) for v in m.group(1).replace(",", " ").split())


def _mul(p, q):  # p after q
    a, b, c, d, e, f = p
    A, B, C, D, E, F = q
    return (a * A + c * B, b * A + d * B, a * C + c * D, b * C + d * D,
            a * E + c * F + e, b * E + d * F + f)


def _apply(m, x, y):
    a, b, c, d, e, f = m
    return a * x + c * y + e, b * x + d * y + f


def read(path):
    """(width, height, texts, segments): texts as (text, (x0, y0, x1, y1)),
    segments as (x0, y0, x1, y1), both in page pixels."""
    root = ET.parse(path).getroot()
    width, height = float(root.get("width").rstrip("pt")), float(root.get("height").rstrip("pt"))
    texts, segments = [], []

    def walk(node, m):
        m = _mul(m, _matrix(node.get("transform")))
        if node.tag == SVG + "text":
            s = "".join(node.itertext())
            size = int(round(float(node.get("font-size"))))
            font = _font(size)
            w = font.getlength(s)
            x, y = float(node.get("x", 0)), float(node.get("y", 0))
            anchor = node.get("text-anchor", "start")
            x0 = x - {"start": 0, "middle": w / 2, "end": w}[anchor]
            l, t, r, b = font.getbbox(s, anchor="ls")
            corners = [_apply(m, x0 + u, y + v) for u in (min(l, 0), max(r, w)) for v in (t, b)]
            xs, ys = [c[0] for c in corners], [c[1] for c in corners]
            texts.append((s, (min(xs), min(ys), max(xs), max(ys))))
            return
        if node.tag == SVG + "polyline" and node.get("fill") == "none":
            pts = [tuple(float(v) for v in p.split(",")) for p in node.get("points").split()]
            pts = [_apply(m, x, y) for x, y in pts]
            segments.extend((a[0], a[1], b[0], b[1]) for a, b in zip(pts, pts[1:]))
        for child in node:
            walk(child, m)

    walk(root, (1, 0, 0, 1, 0, 0))
    return width, height, texts, segments


def _overlap(a, b, slack):
    return (a[0] + slack < b[2] and b[0] + slack < a[2] and
            a[1] + slack < b[3] and b[1] + slack < a[3])


def _crosses(seg, box, slack):
    """Whether an axis-parallel segment passes through a box (shrunk by slack)."""
    x0, y0, x1, y1 = seg
    bx0, by0, bx1, by1 = box[0] + slack, box[1] + slack, box[2] - slack, box[3] - slack
    if bx0 >= bx1 or by0 >= by1:
        return False
    return max(x0, x1) > bx0 and min(x0, x1) < bx1 and max(y0, y1) > by0 and min(y0, y1) < by1


def faults(path, slack=0.5):
    """Every text outside the page, every pair of texts that overlap and every
    line that crosses a text, as lines of text."""
    width, height, texts, segments = read(path)
    out = []
    for s, b in texts:
        if b[0] < -slack or b[1] < -slack or b[2] > width + slack or b[3] > height + slack:
            out.append("outside the page: %r %s" % (s, _fmt(b)))
    # Texts sorted by left edge: only neighbours in x can overlap.
    order = sorted(texts, key=lambda t: t[1][0])
    for i, (s, b) in enumerate(order):
        for t, c in order[i + 1:]:
            if c[0] >= b[2]:
                break
            if _overlap(b, c, slack):
                out.append("overlap: %r %s and %r %s" % (s, _fmt(b), t, _fmt(c)))
    for seg in segments:
        for s, b in texts:
            if _crosses(seg, b, slack):
                out.append("line across %r %s: %s" % (s, _fmt(b), _fmt(seg)))
    return out, len(texts)


def _fmt(b):
    return "(%.1f %.1f %.1f %.1f)" % b


if __name__ == "__main__":
    bad = 0
    for p in sys.argv[1:]:
        found, n = faults(p)
        print("%s: %d texts, %d faults" % (p, n, len(found)))
        for f in found[:20]:
            print("  " + f)
        bad += len(found)
    sys.exit(1 if bad else 0)
