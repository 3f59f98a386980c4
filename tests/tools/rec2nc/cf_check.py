"""rec2nc's files as scientists use them, through the peers as installed:
CDO weights a cross-section by its Gaussian cells (fldmean and mermean
without the bounds warning, the value of sum(w x) / sum(w)), keeps the
standard names through timmean and selects latitudes; the pieces of one
run joined by --steps-from have their model steps in CDO, NCO and xarray;
the coordinates are 32-bit integers (what ncview reads); pressure units in
any spelling, per-field units and attributes; --float on every packing
density within its stated bound; nc2four's grid record (a north-to-south
grid keeps the source file's latitudes, levels and dates, the options
first). One table of files and options; the record files come from
genfour and wavamp or nc2four, or are written here byte by byte
(little-endian, packed by the documented quantization and bit layout).

    cf_check.py BINDIR

A part whose peer is not installed is skipped with a line saying so.
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile

import numpy as np
import xarray as xr

from recwrite import frame, word

failures = []
LEVELS = "1000,850,500,200,100"


def check(what, ok):
    if not ok:
        failures.append(what)



def packed_zonl(step, name, level, values, npack):
    """A "ZONL" record of `values` at density `npack` (2 to 32), packed as the
    record format documents: the bounds, then the quantized levels in
    fields of nbits, npack64 to a word, the first in the top of the upper half."""
    nbits = 64 // npack
    b = min(nbits, 31)
    npack32 = 32 // nbits
    npack64 = max(2 * npack32, 1)
    largest = 2 ** b - 1
    xmin, xmax = min(values), max(values)
    scale = largest / (xmax - xmin)
    words = [0] * (-(-len(values) // npack64))
    for v, x in enumerate(values):
        n = int(scale * (x - xmin) + 0.5)
        q = v % npack64
        half, q = (32, q) if q < npack32 else (0, q - npack32)
        words[v // npack64] |= n << (half + (npack32 - 1 - q) * nbits)
    label = word("ZONL") + struct.pack("<q", step) + word(name)
    label += struct.pack("<5q", level, len(values), 1, 0, npack)
    data = struct.pack("<2d", xmin, xmax) + b"".join(struct.pack("<Q", w) for w in words)
    return frame(label) + frame(data)


def main():
    bindir = sys.argv[1]
    with tempfile.TemporaryDirectory() as d:
        path = lambda f: os.path.join(d, f)

        def run(*a, ok=(0,)):
            p = subprocess.run(a, cwd=d, capture_output=True, text=True)
            if p.returncode not in ok:
                failures.append("%s: status %d: %s" % (" ".join(a), p.returncode, p.stderr))
            return p

        tool = lambda name, *a, ok=(0,): run(os.path.join(bindir, name), *a, ok=ok)
        # Two pieces of one run (sets at steps 0, 6, 12 and 18, 24, 30), a
        # wind of the same shape, and their cross-sections.
        red = ["spectrum=red", "lm=6", "nlat=8", "levels=" + LEVELS, "sets=3", "dstep=6"]
        tool("genfour", "a.rec", *red)
        tool("genfour", "b.rec", *red, "step0=18")
        tool("genfour", "u.rec", *red, "name=U")
        for f in ("a", "b", "u"):
            tool("wavamp", f + ".rec", "z" + f + ".rec")
        with open(path("ztu.rec"), "wb") as out:
            out.write(open(path("za.rec"), "rb").read() + open(path("zu.rec"), "rb").read())
        # Hand-made packed records, one file a density; the values the
        # library reads from them, recdump's.
        values = [250.0 + 40.0 * np.sin(0.7 * j) for j in range(40)] + [0.001, -3.5]
        for npack in range(2, 33):
            with open(path("p%d.rec" % npack), "wb") as out:
                out.write(packed_zonl(0, "T", 500, values, npack))

        # nc2four's files of netCDF grids north to south: Gaussian in Pa
        # (level words of 1 hPa), regular with level words of 0.5 hPa.
        for name, lat, scale in (
                ("gauss", np.degrees(np.arcsin(np.polynomial.legendre.leggauss(8)[0]))[::-1], "1"),
                ("band", 90 - 22.5 * (np.arange(8) + 0.5), "0.5")):
            lon = np.arange(16) * 22.5
            ta = 250 + np.cos(np.radians(lon)) * (1 + np.arange(8) / 8)[:, None] * np.ones((2, 2, 1, 1))
            xr.Dataset({"ta": (("time", "plev", "lat", "lon"), ta)}, coords={
                "time": ("time", [0.0, 6.0], {"units": "hours since 1979-01-01 00:00:00"}),
                "plev": ("plev", [85000.0, 50000.0], {"units": "Pa"}),
                "lat": ("lat", lat, {"units": "degrees_north"}),
                "lon": ("lon", lon, {"units": "degrees_east"})}).to_netcdf(path(name + ".nc"))
            tool("nc2four", name + ".nc", name + ".rec", "--var=ta", "--lev-scale=" + scale)

        # The Gaussian file's grid record (its label and data records) in
        # front of a "FOUR" file of 6 rows: it does not fit them.
        with open(path("gauss.rec"), "rb") as f:
            raw = f.read()
        at = 0
        for _ in range(2):
            at += 8 + struct.unpack("<i", raw[at:at + 4])[0]
        tool("genfour", "six.rec", "lm=4", "nlat=6", "levels=500", "sets=1")
        with open(path("mis.rec"), "wb") as out:
            out.write(raw[:at] + open(path("six.rec"), "rb").read())

        time = ["--time-units=hours since 2000-01-01 00:00:00", "--step-length=1"]
        cases = [  # output, input, options, status
            ("za.nc", "za.rec", ["--steps-from=a.rec", "--lev-units=hpa", *time,
                                 "--attr=TEMP:standard_name=air_temperature",
                                 "--attr=TEMP_amp:standard_name=", "--units=K"], 0),
            ("zb.nc", "zb.rec", ["--steps-from=b.rec", "--lev-units=hpa", *time], 0),
            ("zm.nc", "za.rec", ["--lev-units=Millibars"], 0),
            ("zh.nc", "za.rec", ["--lev-units=m", "--lev-positive=up"], 0),
            ("tu.nc", "ztu.rec", ["--units=TEMP:K,U:m s-1",
                                  "--attr=U:long_name=eastward wind waves"], 0),
            ("one.nc", "za.rec", ["--one-variable"], 0),
            ("wrong.nc", "za.rec", ["--steps-from=u.rec"], 1),
            ("g.nc", "gauss.rec", [], 0),
            ("glat.nc", "gauss.rec", ["--lat=gauss"], 0),
            ("gown.nc", "gauss.rec", ["--lev-units=m", "--step-length=1",
                                      "--time-units=days since 2000-01-01 00:00:00"], 0),
            ("r.nc", "band.rec", [], 0),
            ("mis.nc", "mis.rec", [], 0),
        ] + [("p%d.nc" % n, "p%d.rec" % n, ["--float", "--one-variable"], 0) for n in range(2, 33)]
        said = {}
        for out, inp, opts, status in cases:
            said[out] = tool("rec2nc", *opts, inp, out, ok=(status,)).stderr

        check("a wrong FOUR file refused, nothing written: %r" % said["wrong.nc"],
              not os.path.exists(path("wrong.nc")) and "do not belong together" in said["wrong.nc"])
        check("--lev-units=m said to be no pressure: %r" % said["zh.nc"],
              "not a pressure unit" in said["zh.nc"])
        check("a pressure unit is not remarked on", said["za.nc"] == "" and said["zm.nc"] == "")

        with xr.open_dataset(path("gauss.nc")) as src, xr.open_dataset(path("g.nc")) as g, \
                xr.open_dataset(path("glat.nc")) as glat, xr.open_dataset(path("gown.nc")) as own, \
                xr.open_dataset(path("band.nc")) as bsrc, xr.open_dataset(path("r.nc")) as r:
            check("the grid record: the source's latitudes north to south, bit for bit",
                  np.array_equal(g.lat.values, src.lat.values)
                  and np.array_equal(r.lat.values, bsrc.lat.values))
            check("the grid record: Gaussian weights north to south",
                  np.allclose(g.gw.values, np.polynomial.legendre.leggauss(8)[1][::-1],
                              rtol=0, atol=1e-15) and g.lat_bnds.values[0, 0] == 90)
            check("the grid record: regular bands' bounds",
                  np.array_equal(r.lat_bnds.values[:, 0], 90 - 22.5 * np.arange(8)))
            check("the grid record: the source's dates and pressures",
                  np.array_equal(g.time.values, src.time.values)
                  and list(g.lev.values) == [850, 500] and g.lev.attrs["units"] == "hPa"
                  and r.lev.dtype == np.float64 and list(r.lev.values) == [850.0, 500.0])
            check("--lat given against the grid record: no effect, and said: %r" % said["glat.nc"],
                  np.array_equal(glat.lat.values, src.lat.values) and said["glat.nc"]
                  == 'rec2nc: --lat has no effect: the "GRID" record gives the latitudes\n')
            check("the options before the grid record's levels and time",
                  own.lev.attrs["units"] == "m" and list(own.lev.values) == [850, 500]
                  and list(own.time.values) == [np.datetime64("2000-01-01"),
                                                np.datetime64("2000-01-07")])
            check("nothing said of a grid record that fits", said["g.nc"] == said["r.nc"] == "")
        with xr.open_dataset(path("mis.nc")) as mis:
            check("a grid record of 8 latitudes for 6 rows passed over, and said: %r" % said["mis.nc"],
                  said["mis.nc"] == 'rec2nc: the "GRID" record gives 8 latitudes for 6 rows: '
                  'passed over there\n' and mis.sizes["lat"] == 6
                  and bool(np.all(np.diff(mis.lat.values) > 0)))

        za = xr.open_dataset(path("za.nc"))
        gw = za.gw.values
        zm = za.TEMP_zm.isel(lon=0)
        want = (zm * za.gw).sum("lat") / za.gw.sum()  # (time, lev)
        check("xarray's weighted mean", np.allclose(zm.weighted(za.gw).mean("lat"), want, rtol=1e-14))
        check("gw sums to 2", abs(gw.sum() - 2.0) < 1e-14)
        check("the sines of lat_bnds differ by gw",
              np.allclose(np.diff(np.sin(np.radians(za.lat_bnds.values)), axis=1)[:, 0], gw,
                          rtol=0, atol=1e-15))
        check("--steps-from: the model steps as times",
              [int(h) for h in (za.time.values - np.datetime64("2000-01-01")) /
               np.timedelta64(1, "h")] == [0, 6, 12])
        check("lev is pressure in hPa, positive down",
              (za.lev.attrs.get("standard_name"), za.lev.attrs.get("units"),
               za.lev.attrs.get("positive"), za.lev.attrs.get("long_name"))
              == ("air_pressure", "hPa", "down", "pressure"))
        check("--attr on a field, then on one of its variables",
              za.TEMP_zm.attrs.get("standard_name") == "air_temperature"
              and za.TEMP_amp.attrs.get("standard_name") == "")
        check("long_names without the format's words",
              (za.TEMP_zm.attrs["long_name"], za.TEMP_amp.attrs["long_name"])
              == ("zonal mean of TEMP", "amplitude of the zonal waves of TEMP"))
        with xr.open_dataset(path("zm.nc")) as z, xr.open_dataset(path("zh.nc")) as h:
            check("Millibars is mbar", (z.lev.attrs.get("units"), z.lev.attrs.get("positive"))
                  == ("mbar", "down"))
            check("m is a level", (h.lev.attrs.get("units"), h.lev.attrs.get("positive"),
                                   h.lev.attrs.get("long_name"), "standard_name" in h.lev.attrs)
                  == ("m", "up", "level", False))
        with xr.open_dataset(path("tu.nc")) as tu:
            check("units per field", [tu[v].attrs.get("units") for v in
                                      ("TEMP_zm", "TEMP_amp", "U_zm", "U_amp")]
                  == ["K", "K", "m s-1", "m s-1"])
            check("--attr on U only", tu.U_amp.attrs.get("long_name") == "eastward wind waves"
                  and tu.TEMP_amp.attrs.get("long_name") == "amplitude of the zonal waves of TEMP")
        with xr.open_dataset(path("one.nc")) as one:
            check("--one-variable: TEMP(time, wave, lev, lat) from wave 0",
                  one.TEMP.dims == ("time", "wave", "lev", "lat")
                  and np.array_equal(one.TEMP.sel(wave=0).values, zm.values)
                  and np.array_equal(one.TEMP.sel(wave=slice(1, None)).values, za.TEMP_amp.values))

        # ncview's netCDF calls take 32-bit integers, not netCDF-4's int64.
        header = run("ncdump", "-h", path("za.nc")).stdout
        for c in ("double time(time)", "int wave(wave)", "int lev(lev)",
                  "double TEMP_zm(time, lev, lat, lon)"):
            check("ncdump -h: %s" % c, c in header)
        check("no 64-bit integer in the file", "int64" not in header)
        plain = run("ncdump", "-h", path("zm.nc")).stdout
        check("ncdump -h: int time(time)", "int time(time)" in plain)

        # --float: each value the nearest float to the record's, within
        # 2^-24 of its magnitude, and within half the quantization step
        # wherever its magnitude is at most 2^23 steps.
        for npack in range(2, 33):
            listing = tool("recdump", "-v", "p%d.rec" % npack).stdout.split("\n")
            got_rec = np.array([float(x) for line in listing[2:] for x in line.split()])
            b = min(64 // npack, 31)
            step = (max(values) - min(values)) / (2 ** b - 1)
            with xr.open_dataset(path("p%d.nc" % npack)) as p:
                v = p["T"]
                nc = v.values.ravel().astype(np.float64)
                err = np.abs(nc - got_rec)
                check("--float density %d: float" % npack, v.dtype == np.float32)
                check("--float density %d: the nearest floats" % npack,
                      np.array_equal(nc, got_rec.astype(np.float32).astype(np.float64)))
                check("--float density %d: within 2^-24" % npack,
                      np.all(err <= np.abs(got_rec) * 2.0 ** -24))
                small = np.abs(got_rec) <= 2.0 ** 23 * step
                check("--float density %d: within half a step" % npack,
                      np.all(err[small] <= step / 2))
                check("--float density %d: said in comment" % npack,
                      "--float" in v.attrs.get("comment", ""))

        # CDO: the cross-section is a latitude grid with cells.
        if shutil.which("cdo"):
            cdo = lambda *a: run("cdo", *a)
            for op in ("fldmean", "mermean"):
                p = cdo("outputf,%.17g", "-" + op, "-selname,TEMP_zm", "za.nc")
                got = np.array([float(x) for x in p.stdout.split()])
                check("cdo %s: no warning (%r)" % (op, p.stderr),
                      "warning" not in p.stderr.lower() and "bounds" not in p.stderr)
                check("cdo %s: sum(w x) / sum(w)" % op,
                      got.shape == (15,) and np.allclose(got, want.values.ravel(), rtol=1e-9, atol=0))
            cdo("-s", "timmean", "za.nc", "tm.nc")
            with xr.open_dataset(path("tm.nc")) as tm:
                check("cdo timmean keeps the standard names",
                      (tm.lat.attrs.get("standard_name"), tm.lev.attrs.get("standard_name"),
                       tm.TEMP_zm.attrs.get("standard_name"), tm.lat.attrs.get("bounds"))
                      == ("latitude", "air_pressure", "air_temperature", "lat_bnds"))
                check("cdo timmean: the mean", np.allclose(tm.TEMP_zm.values[0],
                                                           za.TEMP_zm.mean("time").values))
            p = cdo("outputtab,lat,value", "-sellonlatbox,-180,180,0,90", "-seltimestep,1",
                    "-sellevel,500", "-selname,TEMP_zm", "za.nc")
            rows = [r.split() for r in p.stdout.split("\n")[1:] if r.strip()]
            north = za.lat.values > 0
            check("cdo sellonlatbox: the northern rows",
                  np.allclose([float(r[0]) for r in rows], za.lat.values[north], atol=1e-4)
                  and np.allclose([float(r[1]) for r in rows],
                                  zm.sel(lev=500).isel(time=0).values[north], rtol=1e-5))
            zaxis = cdo("zaxisdes", "-selname,TEMP_zm", "zm.nc").stdout
            check("cdo: a pressure axis for mbar", "zaxistype = pressure" in zaxis)
            cdo("-s", "mergetime", "za.nc", "zb.nc", "ab.nc")
            stamps = cdo("-s", "showtimestamp", "ab.nc").stdout.split()
            check("cdo mergetime of two pieces: %r" % stamps,
                  stamps == ["2000-01-%02dT%02d:00:00" % (1 + h // 24, h % 24)
                             for h in range(0, 36, 6)])
        else:
            print("SKIP: cdo: CDO is not installed")
        if shutil.which("ncrcat"):
            run("ncrcat", "-O", "za.nc", "zb.nc", "nab.nc")
            with xr.open_dataset(path("nab.nc")) as j:
                check("ncrcat of two pieces: six times in order",
                      j.sizes["time"] == 6 and bool(np.all(np.diff(j.time.values) > np.timedelta64(0))))
        else:
            print("SKIP: ncrcat: NCO is not installed")
        with xr.open_mfdataset([path("za.nc"), path("zb.nc")], data_vars="minimal") as mf:
            check("xarray joins the pieces by their steps", mf.sizes["time"] == 6
                  and mf.gw.dims == ("lat",))
        za.close()

    for f in failures:
        print("FAILED:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
