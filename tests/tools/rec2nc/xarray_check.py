"""A real client of rec2nc's files: xarray opens them, decodes the CF
coordinates and gives the values that the record files hold. The record
files (density 1, host order) are read here directly, an independent
reader; the Gaussian latitudes are numpy's Gauss-Legendre nodes.

    xarray_check.py BINDIR
"""
import os
import struct
import subprocess
import sys
import tempfile

import numpy as np
import xarray as xr


def records(path):
    """(kind, step, name, level, values) of each record of a little-endian
    record file at density 1."""
    out = []
    with open(path, "rb") as f:
        data = f.read()
    at = 0

    def physical():
        nonlocal at
        (n,) = struct.unpack_from("<i", data, at)
        body = data[at + 4 : at + 4 + n]
        at += n + 8
        return body

    while at < len(data):
        label = struct.unpack("<8q", physical())
        body = physical()
        kind = struct.pack("<q", label[0])[::-1][:4].decode()
        name = struct.pack("<q", label[2])[::-1][:4].decode().rstrip()
        assert label[7] == 1, label
        out.append((kind, label[1], name, label[3], np.frombuffer(body, "<f8")))
    return out


def main():
    bindir = sys.argv[1]
    failures = []

    def check(what, ok):
        if not ok:
            failures.append(what)

    with tempfile.TemporaryDirectory() as d:
        run = lambda *a: subprocess.run(a, cwd=d, check=True, capture_output=True)
        run(os.path.join(bindir, "genfour"), "f.rec")
        run(os.path.join(bindir, "wavamp"), "f.rec", "z.rec")
        for f in ("f", "z"):
            run(os.path.join(bindir, "rec2nc"), f + ".rec", f + ".nc", "--lev-units=hPa")
        run(os.path.join(bindir, "rec2nc"), "z.rec", "z1.nc", "--one-variable")

        gauss = np.degrees(np.arcsin(np.polynomial.legendre.leggauss(16)[0]))
        recs = records(os.path.join(d, "z.rec"))
        check("record count", len(recs) == 4 * 8 * 3)
        with xr.open_dataset(os.path.join(d, "z.nc")) as ds, \
                xr.open_dataset(os.path.join(d, "z1.nc")) as one:
            zm, amp, t = ds["TEMP_zm"], ds["TEMP_amp"], one["TEMP"]
            check("dims of TEMP_zm", zm.dims == ("time", "lev", "lat", "lon"))
            check("dims of TEMP_amp", amp.dims == ("time", "wave", "lev", "lat"))
            check("dims of --one-variable's TEMP", t.dims == ("time", "wave", "lev", "lat"))
            check("coordinates", all(c in ds.coords for c in ("time", "wave", "lev", "lat", "lon")))
            check("lat units", ds["lat"].attrs.get("units") == "degrees_north")
            check("lat standard_name", ds["lat"].attrs.get("standard_name") == "latitude")
            check("Gaussian latitudes", np.allclose(ds["lat"].values, np.sort(gauss), atol=1e-12, rtol=0))
            check("lev", list(ds["lev"].values) == [300, 200, 100])
            check("lev units", ds["lev"].attrs.get("units") == "hPa")
            check("waves", list(ds["wave"].values) == list(range(1, 8)))
            check("--one-variable's waves", list(one["wave"].values) == list(range(8)))
            check("sets", list(ds["time"].values) == list(range(4)))
            check("32-bit coordinates", all(ds[c].dtype == np.int32 for c in ("time", "wave", "lev")))
            for k, (kind, step, name, level, v) in enumerate(recs):
                s, w, l = k // 24, (k // 3) % 8, k % 3
                got = (zm.sel(time=s, lev=level).isel(lon=0) if step == 0
                       else amp.sel(time=s, wave=step, lev=level)).values
                check("ZONL record %d" % (k + 1),
                      kind == "ZONL" and name == "TEMP" and w == step and np.array_equal(got, v)
                      and np.array_equal(t.sel(time=s, wave=step, lev=level).values, v))

        with xr.open_dataset(os.path.join(d, "f.nc")) as ds:
            check("dims of TEMP_re", ds["TEMP_re"].dims == ("time", "lev", "lat", "wave"))
            for k, (kind, step, name, level, v) in enumerate(records(os.path.join(d, "f.rec"))):
                re = ds["TEMP_re"].isel(time=k // 3).sel(lev=level).values.ravel()
                im = ds["TEMP_im"].isel(time=k // 3).sel(lev=level).values.ravel()
                check("FOUR record %d" % (k + 1),
                      np.array_equal(re, v[0::2]) and np.array_equal(im, v[1::2]))
                check("FOUR step %d" % (k + 1),
                      int(ds["TEMP_step"].isel(time=k // 3).sel(lev=level)) == step)

    for f in failures:
        print("FAILED:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
