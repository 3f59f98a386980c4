"""recplot as a user runs it, headless: PNG and SVG pictures of a genfour
input whose amplitudes are known (see the head of tools/genfour.cpp).

    recplot_check.py BINDIR
"""
import math
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

from PIL import Image

LM, NLAT, NLEV, SET = 4, 12, 3, 1


def genfour(m, j, l, s):
    """The coefficient of wave m (from 1), latitude j, level l, set s."""
    a = m + 0.5 * l + 0.25 * s + j / (4.0 * NLAT)
    t = 0.7 * m + 0.3 * j + 0.1 * l
    return a, 0.5 * a * math.cos(t)


def write_records(path, records):
    """A little-endian record file of density-1 records (kind, dim1, dim2,
    values), name TEMP, level 500, step 0."""
    def frame(b):
        return struct.pack("<i", len(b)) + b + struct.pack("<i", len(b))

    def word(name):  # a character word: four blanks, then the name reversed
        return struct.unpack("<q", b"    " + name[::-1].encode())[0]

    with open(path, "wb") as f:
        for kind, dim1, dim2, values in records:
            f.write(frame(struct.pack("<8q", word(kind), 0, word("TEMP"), 500, dim1, dim2, 0, 1)))
            f.write(frame(struct.pack("<%dd" % len(values), *values)))


def main():
    bindir = sys.argv[1]
    failures = []

    def check(what, ok, detail=""):
        if not ok:
            failures.append(what + (": " + detail if detail else ""))

    with tempfile.TemporaryDirectory() as d:
        def run(*args):
            return subprocess.run([os.path.join(bindir, args[0])] + list(args[1:]), cwd=d,
                                  capture_output=True, text=True)

        run("genfour", "f.rec", "lm=%d" % LM, "nlat=%d" % NLAT, "nlev=%d" % NLEV, "sets=2")
        run("wavamp", "f.rec", "z.rec")

        # PNG: one panel per wave, 2 by 2 panels of 600 x 450; white
        # background, many colours.
        r = run("recplot", "z.rec", "z.png", "--set=%d" % SET)
        check("recplot z.png status", r.returncode == 0, r.stderr)
        with Image.open(os.path.join(d, "z.png")) as im:
            check("PNG size", im.size == (1200, 900), str(im.size))
            rgb = im.convert("RGB")
            check("white background", rgb.getpixel((2, 2)) == (255, 255, 255))
            colours = rgb.getcolors(1 << 24)
            check("not one colour", colours is not None and len(colours) > 20)

        # The colour bar of each panel runs from the field's minimum to its
        # maximum: wave 0 the real part, the other waves the amplitude a.
        bars = dict((int(w), (float(lo), float(hi))) for w, lo, hi in re.findall(
            r"^recplot: TEMP  wave (\d+)  set %d: colour bar (\S+) to (\S+)$" % SET, r.stdout, re.M))
        check("four colour bars", sorted(bars) == list(range(LM)), r.stdout)
        for w, (lo, hi) in bars.items():
            cells = [genfour(w + 1, j, l, SET) for j in range(1, NLAT + 1) for l in range(1, NLEV + 1)]
            vals = [c[1] if w == 0 else c[0] for c in cells]
            check("wave %d colour bar" % w,
                  math.isclose(lo, min(vals), rel_tol=1e-12) and math.isclose(hi, max(vals), rel_tol=1e-12),
                  "%r to %r, field %r to %r" % (lo, hi, min(vals), max(vals)))

        # "FOUR": one panel per level, the amplitudes 2|c| = a.
        r = run("recplot", "f.rec", "f.png", "--set=%d" % SET, "--size=900x700")
        check("recplot f.png status", r.returncode == 0, r.stderr)
        with Image.open(os.path.join(d, "f.png")) as im:
            check("PNG size of --size", im.size == (900, 700), str(im.size))
        bars = re.findall(r"^recplot: TEMP  level (\d+)  set %d  2\|c\|: colour bar (\S+) to (\S+)$"
                          % SET, r.stdout, re.M)
        check("three level panels", [int(b[0]) for b in bars] == [300, 200, 100], r.stdout)
        for lev, lo, hi in bars:
            l = NLEV + 1 - int(lev) // 100
            amps = [genfour(m, j, l, SET)[0] for m in range(1, LM + 1) for j in range(1, NLAT + 1)]
            check("level %s colour bar" % lev,
                  math.isclose(float(lo), min(amps), rel_tol=1e-12)
                  and math.isclose(float(hi), max(amps), rel_tol=1e-12), "%s to %s" % (lo, hi))

        # SVG: the title and the axis labels are text.
        r = run("recplot", "z.rec", "z.svg", "--waves=2")
        check("recplot z.svg status", r.returncode == 0, r.stderr)
        root = ET.parse(os.path.join(d, "z.svg")).getroot()
        texts = set("".join(t.itertext()).strip() for t in root.iter("{http://www.w3.org/2000/svg}text"))
        for want in ("TEMP  wave 2  set 0", "latitude (°N)", "level", "300", "100"):
            check("SVG text %r" % want, want in texts, repr(sorted(texts)))

        r = run("recplot", "z.rec", "z.pdf", "--waves=1")
        with open(os.path.join(d, "z.pdf"), "rb") as f:
            check("PDF", r.returncode == 0 and f.read(5) == b"%PDF-")

        # Values a run of the chain would trap at are not trapped: a
        # coefficient whose square overflows is drawn (its amplitude 2e200 is
        # finite); extremes whose difference overflows are named, not drawn.
        write_records(os.path.join(d, "big.rec"), [("ZONL", 2, 1, [1e308, -1e308]),
                                                   ("FOUR", 1, 2, [1e200, 0.0, 3.0, 4.0])])
        r = run("recplot", "big.rec", "big.png", "--kind=FOUR")
        check("recplot big.rec --kind=FOUR", r.returncode == 0 and
              "colour bar 10 to 2e+200" in r.stdout, "%d %s %s" % (r.returncode, r.stdout, r.stderr))
        r = run("recplot", "big.rec", "big.png", "--kind=ZONL")
        check("recplot big.rec --kind=ZONL", r.returncode == 1 and
              "too wide a range to draw" in r.stderr, "%d %s" % (r.returncode, r.stderr))
        write_records(os.path.join(d, "inf.rec"), [("ZONL", 2, 1, [float("inf"), float("nan")])])
        shutil.copy(os.path.join(d, "z.rec"), os.path.join(d, "zz.png"))

        # What a user gets wrong, each with its status and message.
        for args, status, message in [
            (("z.rec", "z.gif"), 2, "ends in .png, .svg or .pdf"),
            (("z.rec", "w.png", "--waves=9"), 1, "ZONL TEMP has no wave 9"),
            (("z.rec", "w.png", "--set=2"), 1, "ZONL TEMP has 2 set(s): no set 2"),
            (("z.rec", "w.png", "--field=WIND"), 1, "no \"ZONL\" or \"FOUR\" field named WIND"),
            (("z.rec", "b%n.png"), 2, "may not hold '%'"),
            (("zz.png", "zz.png"), 2, "is the input file"),
            (("inf.rec", "w.png"), 1, "no finite values, panel left empty"),
        ]:
            r = run("recplot", *args)
            check("recplot %s" % " ".join(args), r.returncode == status and message in r.stderr,
                  "%d %s" % (r.returncode, r.stderr))

    for f in failures:
        print("FAILED:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
