"""recplot as a user runs it, headless: PNG and SVG pictures of a genfour
input whose amplitudes are known (see the head of tools/genfour.cpp), the
layout checked for overlapping text in SVG pictures, and the user's
mistakes: a picture that cannot be written, a record file in the way, runs
killed midway.

    recplot_check.py BINDIR
"""
import glob
import math
import os
import re
import resource
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import xml.etree.ElementTree as ET

from PIL import Image

import svg_boxes

LM, NLAT, NLEV, SET = 4, 12, 3, 1


def genfour(m, j, l, s):
    """The coefficient of wave m (from 1), latitude j, level l, set s."""
    a = m + 0.5 * l + 0.25 * s + j / (4.0 * NLAT)
    t = 0.7 * m + 0.3 * j + 0.1 * l
    return a, 0.5 * a * math.cos(t)


def frame(b):
    return struct.pack("<i", len(b)) + b + struct.pack("<i", len(b))


def write_records(path, records, name=b"TEMP"):
    """A little-endian record file of density-1 records (kind, dim1, dim2,
    values), name TEMP, level 500, step 0."""
    def word(text):  # a character word: four blanks, then the name reversed
        return struct.unpack("<q", b"    " + text[::-1])[0]

    with open(path, "wb") as f:
        for kind, dim1, dim2, values in records:
            f.write(frame(struct.pack("<8q", word(kind.encode()), 0, word(name), 500, dim1, dim2,
                                      0, 1)))
            f.write(frame(struct.pack("<%dd" % len(values), *values)))


def read_records(path):
    """The records of a little-endian file as (label bytes, data bytes)."""
    with open(path, "rb") as f:
        b = f.read()
    out, at = [], 0
    while at < len(b):
        parts = []
        for _ in range(2):
            n = struct.unpack_from("<i", b, at)[0]
            parts.append(b[at + 4:at + 4 + n])
            at += 8 + n
        out.append(tuple(parts))
    return out


def write_raw(path, records):
    with open(path, "wb") as f:
        for label, data in records:
            f.write(frame(label) + frame(data))


def svg_cells(path):
    """The filled rectangles recplot writes into an SVG (one path a colour):
    [(x0, y0, x1, y1, "#rrggbb")], page coordinates, y down."""
    with open(path) as f:
        text = f.read()
    rects = []
    for fill, d in re.findall(r'<path fill="(#[0-9a-f]{6})" d="([^"]*)"', text):
        for x0, y0, x1, y1, _ in re.findall(r"M([-\d.e+]+) ([-\d.e+]+)H([-\d.e+]+)V([-\d.e+]+)"
                                            r"H([-\d.e+]+)z", d):
            rects.append((float(x0), float(y0), float(x1), float(y1), fill))
    return rects


def data_and_bar(rects):
    """A one-panel page's cells: those of the data box, those of the colour
    bar (the column of cells farthest right)."""
    bar_x = max(r[0] for r in rects)
    return [r for r in rects if r[0] < bar_x], [r for r in rects if r[0] == bar_x]


def svg_texts(path):
    root = ET.parse(path).getroot()
    return ["".join(t.itertext()).strip() for t in root.iter("{http://www.w3.org/2000/svg}text")]


LEVELS = "1000,925,850,700,600,500,400,300,250,200,150,100,70,50,30,20,10"


def realistic(check, run, d):
    """Pictures of a realistic T63 spectrum (genfour's spectrum=red: a zonal
    mean near 250, eddies falling off as the wave number squared), read
    back."""
    run("genfour", "t63f.rec", "spectrum=red", "lm=64", "nlat=96", "levels=" + LEVELS, "sets=3")
    run("wavamp", "t63f.rec", "t63z.rec")

    # The default for eddies spanning more than two decades is a
    # logarithmic scale, said; at one latitude the waves 1 to 63 take
    # distinct colours, at least two a decade of their values.
    r = run("recplot", "t63z.rec", "log.svg", "--level=500", "--waves=1-", "--lev-units=hPa")
    check("logarithmic by default", r.returncode == 0 and re.search(
        r"the amplitudes span [\d.]+ decades: a logarithmic colour scale \(--linear", r.stdout)
        and "logarithmic, 3 steps a decade" in r.stdout, r.stdout + r.stderr)
    data, bar = data_and_bar(svg_cells(os.path.join(d, "log.svg")))
    x0, x1 = min(c[0] for c in data), max(c[2] for c in data)
    x = x0 + (x1 - x0) * 0.52  # near the equator
    colours = set(c[4] for c in data if c[0] < x < c[2])
    decades = math.log10(63 ** 2)  # amplitudes as 1 / k^2, k = 1 to 63
    check("colours across the waves at one latitude", len(colours) >= 2 * decades,
          "%d colours over %.1f decades" % (len(colours), decades))
    ticks = [t for t in svg_texts(os.path.join(d, "log.svg")) if re.fullmatch(r"1e[-+]\d\d|[01.]+", t)]
    check("decade ticks", {"0.001", "0.01", "0.1", "1"} <= set(ticks), str(ticks))

    # The same page as PNG: no seams, every pixel across the middle of the
    # data box (along a row and down a column) one of the cells' colours.
    run("recplot", "t63z.rec", "log.png", "--level=500", "--waves=1-", "--lev-units=hPa")
    fills = set(c[4] for c in data + bar)
    y0, y1 = min(c[1] for c in data), max(c[3] for c in data)
    with Image.open(os.path.join(d, "log.png")) as im:
        rgb = im.convert("RGB")
        line = [rgb.getpixel((int(x), int((y0 + y1) / 2))) for x in range(int(x0) + 8, int(x1) - 8)]
        line += [rgb.getpixel((int((x0 + x1) / 2), int(y))) for y in range(int(y0) + 8, int(y1) - 8)]
    odd = set("#%02x%02x%02x" % p for p in line) - fills
    check("no seams in PNG", not odd, str(sorted(odd)[:5]))

    # --set=all --same-scale: one colour bar, its ticks the same on every page.
    r = run("recplot", "t63z.rec", "s.svg", "--set=all", "--same-scale", "--level=500",
            "--waves=1-")
    bars = set(re.findall(r"colour bar (.*)$", r.stdout, re.M))
    pages = [[t for t in svg_texts(os.path.join(d, "s.%d.svg" % k)) if re.fullmatch(
        r"1e[-+]\d\d|[01.]+", t)] for k in range(3)]
    check("--same-scale over the pages", r.returncode == 0 and len(bars) == 1 and
          pages[0] == pages[1] == pages[2] and len(pages[0]) >= 3, "%s %s" % (bars, pages))

    # The zonal mean apart: the FOUR file and the ZONL file give the same
    # panels (wave 0 the real part, as wavamp writes it) and values.
    zm = r"(wave 0 \(zonal mean\)  set 0(?:  step 0)?: values \S+ to \S+)"
    r4 = run("recplot", "t63f.rec", "f4.png", "--lev-units=hPa")
    rz = run("recplot", "t63z.rec", "fz.png", "--lev-units=hPa")
    a, b = re.findall(zm, r4.stdout), re.findall(zm, rz.stdout)
    check("FOUR wave 0 as wavamp's", len(a) == 1 and len(b) == 1 and
          a[0].replace("  step 0", "") == b[0] and " values 2" in a[0], r4.stdout + rz.stdout)

    # Sizes: four T63 panels in SVG within 300 kB; a PDF page within A4
    # landscape.
    for args in (("--waves=0-3",), ("--level=1000,500,250,50", "--waves=1-")):
        r = run("recplot", "t63z.rec", "four.svg", "--lev-units=hPa", *args)
        size = os.path.getsize(os.path.join(d, "four.svg"))
        check("SVG of four T63 panels %s" % (args,), r.returncode == 0 and
              "4 panel(s)" in r.stdout and size <= 300000, "%d bytes" % size)
    r = run("recplot", "t63z.rec", "a4.pdf", "--lev-units=hPa", "--waves=0-3")
    with open(os.path.join(d, "a4.pdf"), "rb") as f:
        box = [float(v) for v in re.findall(rb"/MediaBox\s*\[\s*([\d.]+) ([\d.]+) ([\d.]+) ([\d.]+)",
                                            f.read())[0]]
    check("PDF within A4 landscape", r.returncode == 0 and box[2] - box[0] <= 842 and
          box[3] - box[1] <= 595, str(box))


def grid(check, run, d):
    try:
        import netCDF4
        import numpy as np
    except ImportError:
        return
    with netCDF4.Dataset(os.path.join(d, "era.nc"), "w") as f:
        for name, n in (("time", 2), ("plev", 3), ("lat", 73), ("lon", 144)):
            f.createDimension(name, n)
        t = f.createVariable("time", "f8", ("time",))
        t.units, t.calendar, t[:] = "hours since 1979-01-01 00:00:00", "standard", [0, 6]
        p = f.createVariable("plev", "f8", ("plev",))
        p.units, p[:] = "hPa", [850, 500, 250]
        for name, units, values in (("lat", "degrees_north", np.linspace(90, -90, 73)),
                                    ("lon", "degrees_east", np.arange(144) * 2.5)):
            c = f.createVariable(name, "f8", (name,))
            c.units, c[:] = units, values
        la, lo = np.meshgrid(np.radians(np.linspace(90, -90, 73)), np.radians(np.arange(144) * 2.5),
                             indexing="ij")
        v = f.createVariable("ta", "f8", ("time", "plev", "lat", "lon"))
        for i in range(2):
            for k in range(3):
                v[i, k] = 250 + 30 * np.cos(la) ** 2 + 5 * np.cos(la) * np.cos(3 * lo + i)
    r = run("nc2four", "era.nc", "era.rec", "--var=ta", "--lm=8")
    if r.returncode != 0:
        check("nc2four", False, r.stderr)
        return
    records = read_records(os.path.join(d, "era.rec"))
    write_raw(os.path.join(d, "bare.rec"), records[1:])  # the "GRID" record left out
    r = run("recplot", "era.rec", "era.png", "--set=1")
    with open(os.path.join(d, "era.png"), "rb") as f:
        a = f.read()
    rb = run("recplot", "bare.rec", "bare.png", "--set=1", "--lat=regular-poles-ns",
             "--lev-units=hPa", "--time-units=hours since 1979-01-01 00:00:00", "--step-length=1")
    with open(os.path.join(d, "bare.png"), "rb") as f:
        b = f.read()
    check("the GRID record", r.returncode == 0 and
          "TA  level 850 hPa  set 1  1979-01-01 06:00  2|c|: values" in r.stdout and a == b and
          r.stdout.replace("era.png", "bare.png") == rb.stdout,
          r.stdout + r.stderr + rb.stdout + rb.stderr)
    # wavamp's cross-sections carry no grid record: with --steps-from they
    # take era.rec's, the picture that the options saying the same draw
    # (with the record left out), and the listing says what came from it.
    run("wavamp", "era.rec", "eraz.rec")
    r = run("recplot", "eraz.rec", "z.png", "--set=1", "--steps-from=era.rec")
    rb = run("recplot", "eraz.rec", "zb.png", "--set=1", "--steps-from=bare.rec",
             "--lat=regular-poles-ns", "--lev-units=hPa",
             "--time-units=hours since 1979-01-01 00:00:00", "--step-length=1")
    told = ('recplot: eraz.rec: the latitudes (regular, north to south), the levels (hPa) and the '
            'time (hours since 1979-01-01 00:00:00, 1 a step) from the "GRID" record of era.rec\n')
    with open(os.path.join(d, "z.png"), "rb") as f, open(os.path.join(d, "zb.png"), "rb") as g:
        same = f.read() == g.read()
    check("--steps-from takes the grid record", r.returncode == 0 and same and
          r.stdout.startswith(told) and "TA  wave 0  set 1  1979-01-01 06:00" in r.stdout and
          r.stdout[len(told):].replace("z.png", "zb.png") == rb.stdout,
          r.stdout + r.stderr + rb.stdout + rb.stderr)
    # Levels whose word is not their value (--lev-scale): the level axis and
    # the titles in the record's units, from the record file and from
    # rec2nc's file of it (levels of 0.5 hPa among them) alike.
    for name, units, levels, scale, ticks in (
            ("height", "m", [500, 1500, 3000], "100", ["500", "1500", "3000"]),
            ("pa", "Pa", [50, 100, 150], "0.1", None)):
        with netCDF4.Dataset(os.path.join(d, name + ".nc"), "w") as f:
            for dim, u, values in (("lev", units, levels), ("lat", "degrees_north", [45, 0, -45]),
                                   ("lon", "degrees_east", [0, 90, 180, 270])):
                f.createDimension(dim, len(values))
                c = f.createVariable(dim, "f8", (dim,))
                c.units, c[:] = u, values
            f.createVariable("ta", "f8", ("lev", "lat", "lon"))[:] = \
                250 + np.arange(36).reshape(3, 3, 4) % 7
        run("nc2four", name + ".nc", name + ".rec", "--var=ta", "--lev-scale=" + scale)
        run("rec2nc", name + ".rec", name + "-rec.nc")
        r = run("recplot", name + ".rec", name + ".svg")
        rb = run("recplot", name + "-rec.nc", name + "-nc.svg")
        with open(os.path.join(d, name + ".svg")) as f, open(os.path.join(d, name + "-nc.svg")) as g:
            same = f.read() == g.read()
        texts = svg_texts(os.path.join(d, name + ".svg"))
        shown = ("TA  level %g %s  set 0" % (levels[1] / (100 if units == "Pa" else 1),
                                             "hPa" if units == "Pa" else units))
        check("levels of --lev-scale=%s" % scale, r.returncode == 0 and same and
              r.stdout.replace(name + ".svg", name + "-nc.svg") == rb.stdout and
              shown in r.stdout and (ticks is None or all(t in texts for t in ticks)),
              r.stdout + r.stderr + rb.stdout + rb.stderr + " ".join(texts))
        # --level names such levels as the titles show them, in both files,
        # as a number is written (an exponent's sign no range's dash).
        value = float(shown.split()[2])
        for src in (name + ".rec", name + "-rec.nc"):
            for given in ("%g" % value, "%ge-1" % (10 * value), "%ge-1-%g" % (10 * value, value)):
                r = run("recplot", src, name + "-one.png", "--level=" + given, "--force")
                check("--level=%s of %s" % (given, src), r.returncode == 0 and
                      r.stdout.count("TA  level") == 1 and shown in r.stdout, r.stdout + r.stderr)
    # Cross-sections of levels below 1 hPa from rec2nc's file (its level
    # words the values rounded: 0.5 and 1 hPa both 1), top down or bottom
    # up in the file: the same picture, the rows by pressure.
    pictures = []
    for order, levels in (("down", [150, 100, 50]), ("up", [50, 100, 150])):
        with netCDF4.Dataset(os.path.join(d, order + ".nc"), "w") as f:
            for dim, u, values in (("lev", "Pa", levels), ("lat", "degrees_north", [45, 0, -45]),
                                   ("lon", "degrees_east", [0, 90, 180, 270])):
                f.createDimension(dim, len(values))
                c = f.createVariable(dim, "f8", (dim,))
                c.units, c[:] = u, values
            ta = 250 + np.arange(36).reshape(3, 3, 4) % 7
            f.createVariable("ta", "f8", ("lev", "lat", "lon"))[:] = \
                ta if order == "up" else ta[::-1]
        run("nc2four", order + ".nc", order + ".rec", "--var=ta", "--lev-scale=0.1")
        run("wavamp", order + ".rec", order + "z.rec")
        run("rec2nc", order + "z.rec", order + "z.nc", "--steps-from=" + order + ".rec")
        r = run("recplot", order + "z.nc", order + "z.svg")
        with open(os.path.join(d, order + "z.svg")) as f:
            pictures.append(f.read())
    check("levels below 1 hPa of a netCDF file by pressure", r.returncode == 0 and
          pictures[0] == pictures[1], r.stdout + r.stderr)
    # fourstat carries the record into its statistics, whose sets have no
    # step word: their titles hold no date (set 0 is no time, and the
    # record's origin would date it before every set averaged).
    run("fourstat", "era.rec", "stat.rec")
    r = run("recplot", "stat.rec", "stat.png", "--field=SAMP", "--waves=1")
    check("fourstat's statistics undated", r.returncode == 0 and
          "SAMP  wave 1  set 0: values" in r.stdout, r.stdout + r.stderr)


def netcdf(check, run, d):
    """recplot on netCDF files: rec2nc's and what CDO and NCO make of them."""
    def picture(*args):
        r = run("recplot", *args)
        with open(os.path.join(d, args[1]), "rb") as f:
            return r, f.read()

    # (a "ZONL" field as rec2nc writes it, NAME_zm and NAME_amp, or as one
    # variable with --one-variable)
    for rec, extra, layout in (("z6.rec", (), ()), ("z6.rec", (), ("--one-variable",)),
                               ("f6.rec", ("--set=2",), ()),
                               ("t63z.rec", ("--lev-units=hPa",), ())):
        nc = rec.replace(".rec", ".nc")
        run("rec2nc", *layout, rec, nc)
        ra, a = picture(rec, "from-rec.png", *extra)
        rb, b = picture(nc, "from-nc.png", *extra)
        check("netCDF as its record file: %s %s" % (rec, layout), ra.returncode == 0 and
              rb.returncode == 0 and a == b and
              ra.stdout.replace("from-rec", "from-nc") == rb.stdout,
              ra.stdout + rb.stdout + rb.stderr)
    # The level coordinate's units stand for --lev-units.
    run("rec2nc", "--lev-units=hPa", "t63z.rec", "hpa.nc")
    ra, a = picture("t63z.rec", "from-rec.png", "--lev-units=hPa", "--level=500")
    rb, b = picture("hpa.nc", "from-nc.png", "--level=500")
    check("netCDF level units", a == b and "level 500 hPa" in rb.stdout, rb.stdout + rb.stderr)
    run("rec2nc", "z6.rec", "z6.nc")
    # rec2nc's CF time: the netCDF file's dates are those of the options.
    dates = ["--time-units=hours since 1979-01-01 00:00:00", "--step-length=1"]
    run("rec2nc", "f6.rec", "f6t.nc", *dates)
    ra = run("recplot", "f6.rec", "t.png", "--set=1", *dates)
    rb = run("recplot", "f6t.nc", "t.png", "--set=1")
    check("netCDF dates", "set 1  1979-01-06 06:00: values" in rb.stdout and ra.stdout == rb.stdout,
          ra.stdout + rb.stdout + rb.stderr)
    ops = [(["cdo", "-s", "-O", "timmean", "z6.nc", "op.nc"], 0, "wave 1  set 0: values 1.694375 to 16.444375,"),
           (["ncra", "-O", "f6.nc", "op.nc"], 0, "level 200  set 0  step 126  2|c|: values "),
           (["ncks", "-O", "-d", "lat,2,5", "z6.nc", "op.nc"], 0, "wave 0  set 0: values "),
           (["ncks", "-O", "-v", "TEMP_zm", "z6.nc", "op.nc"], 0,
            "TEMP  wave 0  set 0: values 2"),
           (["ncks", "-O", "-v", "TEMP_amp", "z6.nc", "op.nc"], 0, "TEMP  wave 1  set 0: values "),
           (["ncks", "-O", "-v", "lat", "z6.nc", "op.nc"], 1,
            "op.nc: no \"ZONL\" or \"FOUR\" field to draw")]
    for cmd, status, want in ops:
        if shutil.which(cmd[0]) is None:
            continue
        subprocess.run(cmd, cwd=d, check=True, capture_output=True)
        r = run("recplot", "op.nc", "op.png")
        check("recplot of %s" % " ".join(cmd), r.returncode == status and
              want in r.stdout + r.stderr, "%d %s %s" % (r.returncode, r.stdout, r.stderr))
    # (the mean of z6's sets 0 to 2, as --mean draws it)
    r = run("recplot", "z6.rec", "op.png", "--mean=0-2")
    check("--mean as cdo timmean", "wave 1  mean of sets 0-2: values 1.694375 to 16.444375," in
          r.stdout, r.stdout)
    with open(os.path.join(d, "z6.nc"), "rb") as f, open(os.path.join(d, "cut.nc"), "wb") as g:
        g.write(f.read()[:600])
    r = run("recplot", "cut.nc", "op.png")
    check("a netCDF file cut short", r.returncode == 2 and r.stderr.startswith("recplot: cut.nc: "),
          "%d %s" % (r.returncode, r.stderr))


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

        # Each panel's values run from the field's minimum to its maximum
        # (wave 0 the real part, the other waves the amplitude a); its colour
        # bar from a round value below to one above, in round steps.
        line = (r"^recplot: TEMP  %s  set %d(?:  step \d+)?%s: values (\S+) to (\S+), "
                r"colour bar (\S+) to (\S+) by ([^\s,]+)(?:, centred on 0)?$")

        def round_number(x):
            m = abs(x) / 10 ** math.floor(math.log10(abs(x)) + 1e-12)
            return any(math.isclose(m, k, rel_tol=1e-9) for k in (1, 2, 5, 10))

        def check_bar(what, lo, hi, blo, bhi, step, want_lo, want_hi, most=10):
            check(what + " values", math.isclose(lo, want_lo, rel_tol=1e-12)
                  and math.isclose(hi, want_hi, rel_tol=1e-12),
                  "%r to %r, field %r to %r" % (lo, hi, want_lo, want_hi))
            if lo < 0 < hi:  # signed: bands centred on 0, the middle one about it
                blo, bhi = blo + step / 2, bhi - step / 2
                check(what + " centred on 0", blo == -bhi, "%r to %r" % (blo, bhi))
            k = (bhi - blo) / step
            check(what + " colour bar", blo <= lo and bhi >= hi and round_number(step)
                  and abs(k - round(k)) < 1e-9 and round(k) <= most
                  and abs(blo / step - round(blo / step)) < 1e-9,
                  "%r to %r by %r" % (blo, bhi, step))

        bars = dict((int(w), tuple(float(v) for v in rest)) for w, *rest in re.findall(
            line % (r"wave (\d+)", SET, ""), r.stdout, re.M))
        check("four colour bars", sorted(bars) == list(range(LM)), r.stdout)
        for w, (lo, hi, blo, bhi, step) in bars.items():
            cells = [genfour(w + 1, j, l, SET) for j in range(1, NLAT + 1) for l in range(1, NLEV + 1)]
            vals = [c[1] if w == 0 else c[0] for c in cells]
            check_bar("wave %d" % w, lo, hi, blo, bhi, step, min(vals), max(vals))

        # "FOUR": one panel per level, the amplitudes 2|c| = a; --waves picks
        # the waves of every panel and the listing says which.
        r = run("recplot", "f.rec", "f.png", "--set=%d" % SET, "--size=900x700", "--waves=2-3")
        check("recplot f.png status", r.returncode == 0, r.stderr)
        with Image.open(os.path.join(d, "f.png")) as im:
            check("PNG size of --size", im.size == (900, 700), str(im.size))
        check("FOUR waves said", "recplot: FOUR TEMP: waves 2-3 in each panel of a level\n"
              in r.stdout, r.stdout)
        bars = re.findall(line % (r"level (\d+)", SET, r"  2\|c\|"), r.stdout, re.M)
        check("three level panels", [int(b[0]) for b in bars] == [300, 200, 100], r.stdout)
        for lev, *rest in bars:
            l = NLEV + 1 - int(lev) // 100
            amps = [genfour(m, j, l, SET)[0] for m in (3, 4) for j in range(1, NLAT + 1)]
            check_bar("level %s" % lev, *[float(v) for v in rest], min(amps), max(amps))

        # --same-scale: one bar for every panel; --range: the bar given;
        # --contours: at most that many steps.
        r = run("recplot", "z.rec", "s.png", "--same-scale", "--contours=4")
        got = set(re.findall(r"colour bar (\S+ to \S+ by \S+)$", r.stdout, re.M))
        check("--same-scale", r.returncode == 0 and len(got) == 1, r.stdout)
        lo, _, hi, _, step = next(iter(got)).split()
        check("--contours=4", (float(hi) - float(lo)) / float(step) <= 4 + 1e-9, r.stdout)
        r = run("recplot", "z.rec", "s.png", "--range=0,7.5")
        check("--range", r.returncode == 0 and
              r.stdout.count("colour bar 0 to 7.5 by 1\n") == LM, r.stdout)

        # SVG: the title and the axis labels are text.
        r = run("recplot", "z.rec", "z.svg", "--waves=2", "--units=K")
        check("recplot z.svg status", r.returncode == 0, r.stderr)
        root = ET.parse(os.path.join(d, "z.svg")).getroot()
        texts = set("".join(t.itertext()).strip() for t in root.iter("{http://www.w3.org/2000/svg}text"))
        for want in ("TEMP  wave 2  set 0", "latitude (°N)", "level", "300", "100", "TEMP (K)"):
            check("SVG text %r" % want, want in texts, repr(sorted(texts)))

        # The level axis: by index in file order, the first level at the
        # bottom; with a pressure unit, by value, pressure growing downward
        # whatever the file's order.
        def label_y(svg, label):
            _, _, found, _ = svg_boxes.read(os.path.join(d, svg))
            return [(b[1] + b[3]) / 2 for s, b in found if s == label]

        run("recplot", "z.rec", "i.svg", "--waves=1")
        check("first level at the bottom", label_y("i.svg", "300")[0] > label_y("i.svg", "100")[0])
        for order in ("up", "down"):
            name = "z.rec" if order == "up" else "zd.rec"
            if order == "down":  # the levels of every set reversed: 100 first
                zonl = read_records(os.path.join(d, "z.rec"))
                out = []
                for k in range(0, len(zonl), NLEV):
                    out.extend(reversed(zonl[k:k + NLEV]))
                write_raw(os.path.join(d, name), out)
            for extra in ((), ("--logp",)):
                r = run("recplot", name, "p.svg", "--waves=1", "--lev-units=hPa", *extra)
                # (on the logarithmic axis, ticks at 1, 2 and 5 times ten to a power)
                ys = [label_y("p.svg", str(p)) for p in ((100, 200) if extra else (100, 200, 300))]
                check("pressure downward (%s, %s)" % (order, extra),
                      r.returncode == 0 and all(len(y) == 1 for y in ys)
                      and all(a[0] < b[0] for a, b in zip(ys, ys[1:])), "%s %s" % (ys, r.stderr))
                if not extra:  # spaced by value: 200 halfway
                    check("pressure by value", abs((ys[0][0] + ys[2][0]) / 2 - ys[1][0]) < 1.0,
                          str(ys))

        r = run("recplot", "z.rec", "z.pdf", "--waves=1")
        with open(os.path.join(d, "z.pdf"), "rb") as f:
            check("PDF", r.returncode == 0 and f.read(5) == b"%PDF-")

        # Sets: one PDF page a set, one PNG a set named with its number.
        r = run("recplot", "z.rec", "all.pdf", "--set=all")
        with open(os.path.join(d, "all.pdf"), "rb") as f:
            pages = len(re.findall(rb"/Type\s*/Page\b", f.read()))
        check("--set=all PDF", r.returncode == 0 and pages == 2 and
              "all.pdf: sets 0 to 1, one page each" in r.stdout, "%d %s" % (pages, r.stdout))
        r = run("recplot", "z.rec", "all.png", "--set=0-1")
        check("--set=0-1 PNG", r.returncode == 0 and "all.0.png: set 0, 4 panel(s)" in r.stdout
              and "all.1.png: set 1, 4 panel(s)" in r.stdout
              and os.path.exists(os.path.join(d, "all.1.png")), r.stdout + r.stderr)

        # A "ZONL" file of more than 16 waves, or --level: one panel a level,
        # latitude against wave, every wave in it; --waves: a panel a wave.
        run("genfour", "t.rec", "lm=20", "nlat=6", "nlev=2", "sets=1")
        run("wavamp", "t.rec", "tz.rec")
        for args, want in [((), ["level 200", "level 100"]), (("--level=100",), ["level 100"]),
                           (("--waves=19",), ["wave 19"])]:
            r = run("recplot", "tz.rec", "t.png", *args)
            got = re.findall(r"^recplot: TEMP  (\w+ \d+)  set 0:", r.stdout, re.M)
            check("panels of %s" % (args,), r.returncode == 0 and got == want, r.stdout + r.stderr)

        # No text outside the page, none over another, no line across one,
        # at every count of panels and at the edges of the sizes accepted.
        run("genfour", "w.rec", "lm=64", "nlat=8", "nlev=3", "sets=1")
        run("wavamp", "w.rec", "wz.rec")
        for waves, size in [("0", None), ("0-1", None), ("0-4", None), ("0-15", None),
                            ("0-16", None), ("0-63", None), ("0-63", "2400x1800"),
                            ("0", "240x240"), ("0-4", "20000x400"), ("0-2", "300x4000"),
                            ("0-63", "1900x1900")]:
            args = ["wz.rec", "o.svg", "--waves=" + waves] + (["--size=" + size] if size else [])
            r = run("recplot", *args)
            found, n = svg_boxes.faults(os.path.join(d, "o.svg")) if r.returncode == 0 else ([], 0)
            check("layout of %s" % " ".join(args), r.returncode == 0 and n > 0 and not found,
                  r.stderr + "\n".join(found[:5]))
        r = run("recplot", "w.rec", "o.svg", "--size=3000x1000")
        found, n = svg_boxes.faults(os.path.join(d, "o.svg"))
        check("layout of the FOUR page", r.returncode == 0 and not found, "\n".join(found[:5]))

        # Values a run of the chain would trap at are not trapped: a
        # coefficient whose square overflows is drawn (its amplitude 2e200 is
        # finite); extremes whose difference overflows are named, not drawn.
        # (wave 0 the real part, as wavamp writes it: 1 and 2)
        write_records(os.path.join(d, "big.rec"), [("ZONL", 2, 1, [1e308, -1e308]),
                                                   ("FOUR", 2, 2, [1, 0, 1e200, 0, 2, 0, 3, 4])])
        r = run("recplot", "big.rec", "big.png", "--kind=FOUR")
        check("recplot big.rec --kind=FOUR", r.returncode == 0 and
              "wave 0 (zonal mean)  set 0  step 0: values 1 to 2" in r.stdout and
              "values 10 to 2e+200" in r.stdout, "%d %s %s" % (r.returncode, r.stdout, r.stderr))
        r = run("recplot", "big.rec", "big.png", "--kind=ZONL")
        check("recplot big.rec --kind=ZONL", r.returncode == 1 and
              "too wide a range to draw" in r.stderr, "%d %s" % (r.returncode, r.stderr))
        write_records(os.path.join(d, "inf.rec"), [("ZONL", 2, 1, [float("inf"), float("nan")])])

        # A field name that is not UTF-8 is shown escaped, in the listing
        # and in the picture's title.
        write_records(os.path.join(d, "odd.rec"), [("ZONL", 3, 1, [1.0, 2.0, 3.0])],
                      name=b"\xffT\x1bA")
        r = run("recplot", "odd.rec", "odd.svg")
        root = ET.parse(os.path.join(d, "odd.svg")).getroot()
        texts = set("".join(t.itertext()).strip() for t in root.iter("{http://www.w3.org/2000/svg}text"))
        check("escaped name", r.returncode == 0 and "\\xffT\\x1bA  wave 0  set 0" in texts
              and "recplot: \\xffT\\x1bA  wave 0  set 0: values 1 to 3" in r.stdout,
              "%r %r" % (r.stdout, sorted(texts)))

        # Killed at any instant, recplot leaves the old picture as it was or
        # the new one whole, and no other file once it ends by itself.
        with open(os.path.join(d, "z.png"), "rb") as f:
            old = f.read()
        new = None
        seen = set()
        # The kills come later and later until a run ends before its kill,
        # so that they span the whole run however slow the build or the
        # machine (a sanitizer build under load takes many times longer).
        k, delay = 0, 0.0
        while True:
            p = subprocess.Popen([os.path.join(bindir, "recplot"), "wz.rec", "z.png", "--waves=0-15"],
                                 cwd=d, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            time.sleep(delay)
            ended = p.poll() is not None
            p.kill()
            p.wait()
            with open(os.path.join(d, "z.png"), "rb") as f:
                now = f.read()
            whole = now == old or (now[:8] == b"\x89PNG\r\n\x1a\n" and now.endswith(b"IEND\xaeB`\x82"))
            check("killed after %.2f s" % delay, whole, "%d bytes" % len(now))
            seen.add("old" if now == old else "new")
            for t in glob.glob(os.path.join(d, ".z.png.recplot-*")):
                os.unlink(t)  # what SIGKILL leaves beside: never in the picture's place
            old = now
            k += 1
            delay = 0.02 * k if k < 30 else delay * 1.25
            if (ended and k >= 30) or k >= 60:
                break
        check("kills before and after the rename", seen == {"old", "new"}, str(seen))
        r = run("recplot", "wz.rec", "z.png", "--waves=0")
        check("no file left beside", r.returncode == 0 and
              not glob.glob(os.path.join(d, ".z.png.recplot-*")), str(os.listdir(d)))

        # A picture that cannot be written is a failure, the old one kept:
        # a link to /dev/full, a page too large, a record file in the way.
        os.symlink("/dev/full", os.path.join(d, "full.png"))
        shutil.copy(os.path.join(d, "z.rec"), os.path.join(d, "zz.png"))
        for args, status, message in [
            (("z.rec", "full.png"), 1, "full.png: cannot write: No space left on device"),
            (("wz.rec", "w.png", "--waves=0-63", "--size=900x600"), 2,
             "a page of 900 x 600 has no room for 64 panel(s)"),
            (("z.rec", "zz.png"), 2, "zz.png: exists and is not a picture"),
            (("zz.png", "zz.png"), 2, "is the input file"),
            (("z.rec", "z.gif"), 2, "ends in .png, .svg or .pdf"),
            (("z.rec", "w.png", "--waves=9"), 1, "ZONL TEMP has no wave 9"),
            (("z.rec", "w.png", "--waves=9223372036854775800-9223372036854775807"), 1,
             "ZONL TEMP has no wave in 9223372036854775800-9223372036854775807"),
            (("z.rec", "w.png", "--set=2"), 1, "ZONL TEMP has 2 set(s): no set 2"),
            (("z.rec", "w.png", "--field=WIND"), 1, "no \"ZONL\" or \"FOUR\" field named WIND"),
            (("z.rec", "w.png", "--logp"), 2, "--logp draws pressure"),
            (("inf.rec", "w.png"), 1, "no finite values, panel left empty"),
        ]:
            r = run("recplot", *args)
            check("recplot %s" % " ".join(args), r.returncode == status and message in r.stderr,
                  "%d %s" % (r.returncode, r.stderr))
        # A file system that fills midway (writes past 20 kB fail, as on a
        # full disk): PLplot does not notice, recplot does.
        def small_disk():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (6000, 6000))

        for name in ("z.png", "z.svg", "z.pdf"):
            with open(os.path.join(d, name), "rb") as f:
                before = f.read()
            r = subprocess.run([os.path.join(bindir, "recplot"), "wz.rec", name, "--waves=0-15"],
                               cwd=d, capture_output=True, text=True, preexec_fn=small_disk)
            with open(os.path.join(d, name), "rb") as f:
                after = f.read()
            check("full disk: " + name, r.returncode == 1 and before == after and
                  name + ": cannot write the picture: File too large" in r.stderr and
                  not glob.glob(os.path.join(d, "." + name + ".recplot-*")),
                  "%d %s" % (r.returncode, r.stderr))
        # A write that fails anywhere (strace's fault injection, at every
        # write of the run): never status 0, the old picture kept as it was,
        # no file left beside, the failed file named (or the listing, when
        # the write was the standard output's).
        for name in ("z.png", "z.svg", "z.pdf"):
            trace = os.path.join(d, "writes")
            subprocess.run(["strace", "-f", "-qq", "-o", trace, "-e", "trace=write",
                            os.path.join(bindir, "recplot"), "z.rec", name], cwd=d,
                           capture_output=True)
            with open(trace) as f:
                writes = sum(1 for line in f if "write(" in line)
            with open(os.path.join(d, name), "rb") as f:
                before = f.read()
            for when in range(1, writes + 1):
                r = subprocess.run(["strace", "-f", "-qq", "-o", "/dev/null", "-e",
                                    "inject=write:error=EIO:when=%d" % when,
                                    os.path.join(bindir, "recplot"), "z.rec", name],
                                   cwd=d, capture_output=True, text=True)
                with open(os.path.join(d, name), "rb") as f:
                    after = f.read()
                said = (name + ": cannot write the picture: Input/output error (an older "
                        "picture is left as it was)") in r.stderr or \
                    "write failed: Input/output error" in r.stderr or \
                    r.stderr.startswith("recplot: PLplot: ")  # its list of devices unread
                check("write %d of %d failed: %s" % (when, writes, name),
                      r.returncode in (1, 2) and before == after and said
                      and not glob.glob(os.path.join(d, "." + name + ".recplot-*")),
                      "%d %s" % (r.returncode, r.stderr))
            os.unlink(trace)
            # The listing cannot be written: the old picture stays (its
            # content changed: another range), status 2.
            with open("/dev/full", "w") as full:
                r = subprocess.run([os.path.join(bindir, "recplot"), "z.rec", name, "--range=0,1"],
                                   cwd=d, stdout=full, stderr=subprocess.PIPE, text=True)
            with open(os.path.join(d, name), "rb") as f:
                after = f.read()
            check("listing to /dev/full: " + name, r.returncode == 2 and before == after and
                  "write failed: No space left on device" in r.stderr, "%d %s" % (r.returncode, r.stderr))
        # A link whose target holds "%n" (a pattern to PLplot) gets the
        # picture in the file it names; so does a name of a directory deeper
        # than the unit layer's names.
        os.symlink("b%n.png", os.path.join(d, "pct.png"))
        deep = os.path.join(d, *(["d" * 200] * 6))
        os.makedirs(deep)
        for args, made in [(("z.rec", "pct.png"), "b%n.png"), (("z.rec", "c%n.svg"), "c%n.svg"),
                           (("z.rec", os.path.join(deep, "z.png")), os.path.join(deep, "z.png"))]:
            r = run("recplot", *args)
            with open(os.path.join(d, made), "rb") as f:
                head = f.read(8)
            check("recplot %s" % " ".join(args)[:60], r.returncode == 0 and
                  head in (b"\x89PNG\r\n\x1a\n", b"<?xml ve") and
                  not glob.glob(os.path.join(d, ".*.recplot-*")), "%d %s" % (r.returncode, r.stderr))
        r = run("recplot", "wz.rec", "w.png", "--waves=0-299")
        check("64 waves at most", r.returncode == 0, r.stderr)
        with open(os.path.join(d, "zz.png"), "rb") as f, open(os.path.join(d, "z.rec"), "rb") as g:
            check("record file kept", f.read() == g.read())

        realistic(check, run, d)

        # Signed values in a diverging map centred on 0: 0 in its middle
        # colour, blue below, red above.
        write_records(os.path.join(d, "signed.rec"), [("ZONL", 3, 1, [-2.0, 0.0, 3.0])])
        r = run("recplot", "signed.rec", "signed.svg")
        data, _ = data_and_bar(svg_cells(os.path.join(d, "signed.svg")))
        cells = [c[4] for c in sorted(data)]
        check("diverging map", r.returncode == 0 and "centred on 0" in r.stdout and
              len(cells) == 3 and cells[1] == "#f7f6f6" and cells[0][5:7] > cells[0][1:3] and
              cells[2][1:3] > cells[2][5:7], "%s %s" % (cells, r.stdout))

        # A wave of zero amplitude (rounding noise about 0 beside a 250 K
        # zonal mean): one colour, its value in the title, never the noise
        # stretched over the bar.
        write_records(os.path.join(d, "flat.rec"), [("ZONL", 3, 1, [250.0, 260.0, 270.0]),
                                                    ("ZONL", 3, 1, [0.0, 1.7e-14, 0.0])])
        with open(os.path.join(d, "flat.rec"), "r+b") as f:  # the second record is wave 1
            f.seek(4 + 64 + 4 + 4 + 24 + 4 + 4 + 8)
            f.write(struct.pack("<q", 1))
        r = run("recplot", "flat.rec", "flat.svg", "--units=K")
        data = svg_cells(os.path.join(d, "flat.svg"))
        check("a panel of one value", r.returncode == 0 and
              "TEMP  wave 1  set 0  all 0 K: values 0 to 1.7e-14, one value, 0, one colour" in r.stdout
              and "TEMP  wave 1  set 0  all 0 K" in svg_texts(os.path.join(d, "flat.svg")),
              r.stdout + r.stderr)

        # Pages of one file a set, numbered with zeros in front to the
        # width of the last, so that they sort in order.
        run("genfour", "twelve.rec", "lm=2", "nlat=4", "nlev=2", "sets=12")
        r = run("recplot", "twelve.rec", "p.png", "--set=all")
        names = sorted(n for n in os.listdir(d) if n.startswith("p.") and n.endswith(".png"))
        check("page names", r.returncode == 0 and
              names == ["p.%02d.png" % k for k in range(12)] and
              "p.00.png: set 0, " in r.stdout, "%s %s" % (names, r.stdout))

        # Titles carry the set's step: a "FOUR" set's own, a "ZONL" set's
        # from the "FOUR" file it was made from; the mean names its sets.
        run("genfour", "f6.rec", "spectrum=red", "lm=4", "nlat=8", "nlev=2", "sets=3",
            "step0=120", "dstep=6")
        run("wavamp", "f6.rec", "z6.rec")
        for args, status, want in [
            (("z6.rec", "t.svg", "--set=2", "--steps-from=f6.rec"), 0,
             "recplot: TEMP  wave 1  set 2  step 132: values "),
            (("f6.rec", "t.svg", "--set=1"), 0, "recplot: TEMP  level 200  set 1  step 126  2|c|: "),
            (("z6.rec", "t.svg", "--mean=0-2", "--waves=1"), 0,
             "recplot: TEMP  wave 1  mean of sets 0-2: values "),
            # (the parts of the coefficients: signed, centred on 0; wave 0's
            # imaginary part is 0, one colour)
            (("f6.rec", "t.svg", "--part=im"), 0,
             "recplot: TEMP  wave 0 (zonal mean)  set 0  step 120  im  all 0: values 0 to 0"),
            (("f6.rec", "t.svg", "--part=re", "--waves=1"), 0,
             "recplot: TEMP  level 200  set 0  step 120  re: values -"),
            (("z6.rec", "t.svg", "--steps-from=z6.rec"), 1,
             "recplot: --steps-from: z6.rec holds no \"FOUR\" field TEMP"),
        ]:
            r = run("recplot", *args)
            check("titles: recplot %s" % " ".join(args), r.returncode == status and
                  want in r.stdout + r.stderr and
                  (status != 0 or want[9:want.index(":", 9)] in svg_texts(os.path.join(d, "t.svg"))),
                  "%d %s %s" % (r.returncode, r.stdout, r.stderr))

        # Dates in the titles with rec2nc's time options, against cftime's
        # for the same times: T + X times the step (FOUR: 120, 126, 132).
        try:
            import cftime
        except ImportError:
            cftime = None
        for units, length, start, calendar in [
                ("hours since 1979-01-01 00:00:00", 1, 0, "standard"),
                ("days since 2000-02-28", 0.25, 0, "noleap"),
                ("days since 2000-02-28", 0.25, 0, "standard"),
                ("days since 1582-10-01", 0.5, -60, "standard"),
                ("minutes since 2001-01-30 12:00", 360, 7, "360_day"),
                ("seconds since 1900-02-28T00:00:00Z", 3600, 0, "julian")]:
            args = ["f6.rec", "t.svg", "--set=2", "--time-units=" + units, "--step-length=%g" % length,
                    "--time-start=%g" % start, "--calendar=" + calendar]
            r = run("recplot", *args)
            got = re.findall(r"level 200  set 2  (\S+ \S+)  2\|c\|", r.stdout)
            want = None
            if cftime is not None:
                want = cftime.num2date(start + length * 132, units, calendar=calendar).strftime(
                    "%Y-%m-%d %H:%M")
            check("date: %s" % " ".join(args[3:]), r.returncode == 0 and len(got) == 1 and
                  (want is None or got[0] == want), "%s %s %s" % (got, want, r.stderr))

        # genfour's red spectrum grows by s/100 from set to set: the mean of
        # sets 0 to 2 is set 1, value by value.
        r1 = run("recplot", "z6.rec", "t.svg", "--set=1", "--waves=1")
        rm = run("recplot", "z6.rec", "t.svg", "--mean=0-2", "--waves=1")
        v1 = re.findall(r"values (\S+) to (\S+),", r1.stdout)
        vm = re.findall(r"values (\S+) to (\S+),", rm.stdout)
        check("--mean", len(v1) == 1 and len(vm) == 1 and all(
            math.isclose(float(a), float(b), rel_tol=1e-12) for a, b in zip(v1[0], vm[0])),
            r1.stdout + rm.stdout)

        # nc2four's "GRID" record: latitudes, level units and dates without
        # options; the same picture as the file without the record drawn
        # with the options that say as much.
        if os.path.exists(os.path.join(bindir, "nc2four")):
            grid(check, run, d)

        # netCDF in: rec2nc's file draws the same picture as its record
        # file, byte for byte; the chain's operators can stand between.
        if os.path.exists(os.path.join(bindir, "rec2nc")):
            netcdf(check, run, d)

    for f in failures:
        print("FAILED:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
