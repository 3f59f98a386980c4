"""rec2nc's files in the tools people chain them into: NCO (ncrcat, ncks),
CDO (sinfon, showtimestamp) and xarray (combine_by_coords, open_mfdataset,
CF time decoding), and 32-bit reals kept as floats bit for bit. The record
files are made by genfour and wavamp, cut into consecutive sets here, or
written here byte by byte (little-endian, density 1).

    peers_check.py BINDIR

A part whose peer is not installed is skipped with a line saying so; with
no xarray at all the test is skipped (status 77).
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile

try:
    import numpy as np
    import xarray as xr
except ImportError as e:
    print("SKIP: xarray or numpy missing (%s)" % e)
    sys.exit(77)

from recwrite import frame, word

try:
    import dask  # noqa: F401  (xr.open_mfdataset needs it)
    HAVE_DASK = True
except ImportError:
    HAVE_DASK = False

failures = []


def check(what, ok):
    if not ok:
        failures.append(what)


def skip(what):
    print("SKIP:", what)



def record(kind, step, name, level, values, dim1=None, dim2=1):
    dim1 = len(values) if dim1 is None else dim1
    label = word(kind) + struct.pack("<q", step) + word(name) + struct.pack("<5q", level, dim1, dim2, 0, 1)
    return frame(label) + frame(struct.pack("<%dd" % len(values), *values))


def record_size(nwds):
    return 8 + 64 + 8 + 8 * nwds


def main():
    bindir = sys.argv[1]
    with tempfile.TemporaryDirectory() as d:
        def run(*a, ok=(0,)):
            p = subprocess.run(a, cwd=d, capture_output=True, text=True)
            if p.returncode not in ok:
                failures.append("%s: status %d: %s" % (" ".join(a), p.returncode, p.stderr))
            return p

        def rec2nc(*a, ok=(0,)):
            return run(os.path.join(bindir, "rec2nc"), *a, ok=ok)

        path = lambda f: os.path.join(d, f)
        lm, nlat, nlev, sets = 5, 6, 3, 4
        run(os.path.join(bindir, "genfour"), "f.rec", "lm=%d" % lm, "nlat=%d" % nlat,
            "nlev=%d" % nlev, "sets=%d" % sets)
        # The first two sets and the last two, as a model run cut in two.
        data = open(path("f.rec"), "rb").read()
        half = 2 * nlev * record_size(2 * lm * nlat)
        open(path("f1.rec"), "wb").write(data[:half])
        open(path("f2.rec"), "wb").write(data[half:])
        for f in ("f", "f1", "f2"):
            run(os.path.join(bindir, "wavamp"), f + ".rec", "z" + f[1:] + ".rec")

        # "FOUR": the time is the model step, so the halves join as they are.
        for f in ("f", "f1", "f2"):
            rec2nc(f + ".rec", f + ".nc")
        # "ZONL": the set index, made a CF time by the options; the second
        # half starts two sets (12 hours) on.
        cf = ["--time-units=hours since 1979-01-01 00:00:00", "--step-length=6"]
        rec2nc(*cf, "z.rec", "z.nc")
        rec2nc(*cf, "z1.rec", "z1.nc")
        rec2nc(*cf, "--time-start=12", "z2.rec", "z2.nc")
        # "ZONL" without time units: the set index, which restarts at 0 in
        # each piece unless --time-start gives the piece its first set.
        rec2nc("z.rec", "zn.nc")
        rec2nc("z1.rec", "zn1.nc")
        rec2nc("--time-start=2", "z2.rec", "zn2.nc")

        whole_four = xr.open_dataset(path("f.nc"))
        whole_zonl = xr.open_dataset(path("z.nc"))
        check("FOUR time is the model step", list(whole_four["time"].values) == list(range(sets)))
        check("FOUR time has no calendar axis", "axis" not in whole_four["time"].attrs)
        dates = np.array(["1979-01-01T00", "1979-01-01T06", "1979-01-01T12", "1979-01-01T18"],
                         dtype="datetime64[ns]")
        check("ZONL dates decoded", np.array_equal(whole_zonl["time"].values, dates))
        check("time standard_name", whole_zonl["time"].attrs.get("standard_name") == "time")
        check("time axis", whole_zonl["time"].attrs.get("axis") == "T")
        check("time calendar", whole_zonl["time"].encoding.get("calendar") == "standard")

        whole_index = xr.open_dataset(path("zn.nc"))
        with xr.open_dataset(path("zn2.nc")) as zn2:
            check("ZONL --time-start alone: the set index from 2",
                  list(zn2["time"].values) == [2, 3] and zn2["time"].dtype == np.int32)
            check("ZONL --time-start alone: long_name",
                  zn2["time"].attrs.get("long_name") == "set number in the file, from 2"
                  and "units" not in zn2["time"].attrs)

        # xarray joins the halves by their coordinates.
        zonl_pieces = ((whole_zonl, ("z1.nc", "z2.nc")), (whole_index, ("zn1.nc", "zn2.nc")))
        for whole, halves in ((whole_four, ("f1.nc", "f2.nc")),) + zonl_pieces:
            parts = [xr.open_dataset(path(h)) for h in halves]
            # data_vars="minimal": the cells (lat_bnds, gw) stay one, not one a set.
            joined = xr.combine_by_coords(parts, data_vars="minimal", combine_attrs="drop_conflicts")
            for v in whole.data_vars:
                check("combine_by_coords %s %s" % (halves[0], v),
                      np.array_equal(joined[v].values, whole[v].values))
            check("combine_by_coords %s time" % halves[0],
                  np.array_equal(joined["time"].values, whole["time"].values))
            if HAVE_DASK:
                with xr.open_mfdataset([path(h) for h in halves], combine="by_coords",
                                       data_vars="minimal") as mf:
                    for v in whole.data_vars:
                        check("open_mfdataset %s %s" % (halves[0], v),
                              np.array_equal(mf[v].values, whole[v].values))
        if not HAVE_DASK:
            skip("xr.open_mfdataset: dask is not installed (combine_by_coords, which it calls, was checked)")

        # NCO joins them along the unlimited time.
        if shutil.which("ncrcat"):
            for whole, halves, out in ((whole_four, ("f1.nc", "f2.nc"), "fj.nc"),
                                       (whole_zonl, ("z1.nc", "z2.nc"), "zj.nc"),
                                       (whole_index, ("zn1.nc", "zn2.nc"), "znj.nc")):
                p = run("ncrcat", "-O", *halves, out)
                check("ncrcat quiet", p.stderr == "")
                with xr.open_dataset(path(out)) as j:
                    for v in list(whole.data_vars) + ["time"]:
                        check("ncrcat %s %s" % (out, v), np.array_equal(j[v].values, whole[v].values))
        else:
            skip("ncrcat: NCO is not installed")
        if shutil.which("ncks"):
            for f in ("f.nc", "z.nc"):
                p = run("ncks", "-m", f)
                check("ncks -m %s: no warning" % f,
                      p.stderr == "" and "warning" not in p.stdout.lower())
        else:
            skip("ncks: NCO is not installed")

        # CDO reads the files without a word of warning and shows the dates.
        if shutil.which("cdo"):
            for f in ("f.nc", "z.nc", "f1.nc"):
                p = run("cdo", "-s", "sinfon", f)
                check("cdo sinfon %s: no warning (%s)" % (f, p.stderr.strip()),
                      p.stderr == "" and "warning" not in p.stdout.lower())
            p = run("cdo", "-s", "showtimestamp", "z.nc")
            check("cdo showtimestamp: %r" % p.stdout,
                  p.stdout.split() == ["1979-01-01T%02d:00:00" % h for h in (0, 6, 12, 18)])
        else:
            skip("cdo: CDO is not installed")

        # Levels and units.
        rec2nc("--lev-units=hPa", "--units=K", "z.rec", "p.nc")
        rec2nc("--lev-units=m", "--lev-positive=up", "z.rec", "m.nc")
        with xr.open_dataset(path("p.nc")) as p, xr.open_dataset(path("m.nc")) as m:
            lev = p["lev"].attrs
            check("pressure lev", (lev.get("standard_name"), lev.get("positive"), lev.get("units"))
                  == ("air_pressure", "down", "hPa"))
            check("other lev", (m["lev"].attrs.get("positive"), m["lev"].attrs.get("units"),
                                "standard_name" in m["lev"].attrs) == ("up", "m", False))
            check("data units", p["TEMP_zm"].attrs.get("units") == "K"
                  and p["TEMP_amp"].attrs.get("units") == "K")
            check("wave units", p["wave"].attrs.get("units") == "1")

        # Compression, chunks of one set, the classic model.
        rec2nc("-z", "5", "z.rec", "z5.nc")
        rec2nc("-z0", "-f", "nc4c", "z.rec", "c.nc")
        with xr.open_dataset(path("z5.nc")) as z5, xr.open_dataset(path("c.nc")) as c:
            e = z5["TEMP_amp"].encoding
            check("deflate 5 with shuffle", (e.get("zlib"), e.get("complevel"), e.get("shuffle"))
                  == (True, 5, True))
            check("chunks of one set", tuple(e.get("chunksizes")) == (1, lm - 1, nlev, nlat))
            check("chunks of one set's zonal means",
                  tuple(z5["TEMP_zm"].encoding.get("chunksizes")) == (1, nlev, nlat, 1))
            for v in ("TEMP_zm", "TEMP_amp"):
                check("classic model values", np.array_equal(c[v].values, whole_zonl[v].values))
                check("no compression at -z0", not c[v].encoding.get("zlib"))
        kind = subprocess.run(["ncdump", "-k", path("c.nc")], capture_output=True, text=True).stdout
        check("ncdump -k: %r" % kind, kind.strip() == "netCDF-4 classic model")

        # 32-bit reals are kept as floats, bit for bit; one value that is
        # not one keeps its variable double; --double keeps every one double.
        f32 = lambda x: float(np.float32(x))
        exact = [0.5, -1.25, f32(3.0e38), f32(1.0e-40), f32(0.1), float("inf")]
        inexact = exact[:5] + [0.1]
        with open(path("r.rec"), "wb") as f:
            for s in range(2):
                f.write(record("ZONL", 0, "F", 500, [x * (1 - 2 * s) for x in exact]))
                f.write(record("ZONL", 0, "D", 500, inexact))
        rec2nc("--one-variable", "r.rec", "r.nc")
        rec2nc("--one-variable", "--double", "r.rec", "rd.nc")
        with xr.open_dataset(path("r.nc")) as r, xr.open_dataset(path("rd.nc")) as rd:
            check("float variable", r["F"].dtype == np.float32)
            check("double variable", r["D"].dtype == np.float64)
            got = r["F"].values.astype(np.float64).reshape(2, -1)
            want = np.array([[x * (1 - 2 * s) for x in exact] for s in range(2)])
            check("float values bit for bit", got.tobytes() == want.tobytes())
            check("--double", rd["F"].dtype == np.float64 and rd["F"].values.ravel().tobytes()
                  == want.ravel().tobytes())

        # A "FOUR" set whose records carry different steps is named.
        with open(path("s.rec"), "wb") as f:
            for step, level in ((10, 100), (11, 200), (12, 100), (12, 200)):
                f.write(record("FOUR", step, "T", level, [1.0, 0.0], dim1=1))
        p = rec2nc("s.rec", "s.nc", ok=(1,))
        check("steps differ: %r" % p.stderr,
              "FOUR T set 0: its records carry different steps (10, 11); its time is 10" in p.stderr)

    for f in failures:
        print("FAILED:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
