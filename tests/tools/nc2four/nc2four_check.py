#!/usr/bin/python3
"""nc2four against numpy and known waves: netCDF files made here (netCDF4)
on Gaussian and regular grids, in both row orders, with a cyclic column,
packed values, a first longitude other than 0; the coefficients against
numpy's rfft/N (turned to 0 degrees east), wavamp's amplitudes against the
waves put in; the grid record; levels, steps, missing values; a file made
by CDO; the refusals.

    nc2four_check.py BINDIR
"""
import os
import subprocess
import sys
import tempfile

import netCDF4
import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fourstat"))
import fourrec  # noqa: E402

BIN = sys.argv[1]
failures = []


def check(what, got, want, tol):
    got, want = np.asarray(got), np.asarray(want)
    if got.shape != want.shape or not np.all(np.abs(got - want) <= tol):
        failures.append("%s: got %s, want %s (tolerance %g)" % (what, got, want, tol))


def run(*args, status=0):
    r = subprocess.run([BIN + "/" + args[0]] + list(args[1:]), capture_output=True, text=True)
    if r.returncode != status:
        failures.append("%s: status %d, not %d\n%s%s" % (" ".join(args), r.returncode, status,
                                                         r.stdout, r.stderr))
    return r


# The waves put in: 3.0 K of wave 1 (ridge at 30 E), 1.5 K of wave 2 (ridge
# at 100 E), 0.7 K of wave 5 (ridge at 7 E), on 250 K; each a little
# stronger poleward so that every row differs.
WAVES = ((1, 3.0, 30.0), (2, 1.5, 100.0), (5, 0.7, 7.0))


def field(lon, lat, level_factor=1.0, time_shift=0.0):
    lon = np.radians(np.asarray(lon))[None, :]
    w = (1 + 0.1 * np.abs(np.asarray(lat)) / 90)[:, None] * level_factor
    f = 250.0 + 0 * lon * w
    for m, a, ridge in WAVES:
        f = f + a * w * np.cos(m * (lon - np.radians(ridge + time_shift)))
    return f


def gauss_lat(n):
    return np.degrees(np.arcsin(np.polynomial.legendre.leggauss(n)[0]))[::-1]  # north first


def make(path, lon, lat, levels=None, lev_units="Pa", times=None, packed=False, var="ta",
         fill_at=None):
    with netCDF4.Dataset(path, "w") as nc:
        dims = []
        if times is not None:
            nc.createDimension("time", None)
            t = nc.createVariable("time", "f8", ("time",))
            t.units = "hours since 2000-01-01 00:00:00"
            t.calendar = "standard"
            t[:] = times
            dims.append("time")
        if levels is not None:
            nc.createDimension("plev", len(levels))
            p = nc.createVariable("plev", "f8", ("plev",))
            p.units = lev_units
            p[:] = levels
            dims.append("plev")
        nc.createDimension("lat", len(lat))
        nc.createDimension("lon", len(lon))
        nc.createVariable("lat", "f8", ("lat",)).units = "degrees_north"
        nc.createVariable("lon", "f8", ("lon",)).units = "degrees_east"
        nc["lat"][:] = lat
        nc["lon"][:] = lon
        if packed:
            v = nc.createVariable(var, "i2", dims + ["lat", "lon"], fill_value=-32767)
            v.scale_factor = 0.002
            v.add_offset = 250.0
        else:
            v = nc.createVariable(var, "f8", dims + ["lat", "lon"])
        nt = 1 if times is None else len(times)
        nl = 1 if levels is None else len(levels)
        data = np.array([[field(lon, lat, 1 + 0.2 * l, 10.0 * t) for l in range(nl)]
                         for t in range(nt)])
        shape = [nt] * (times is not None) + [nl] * (levels is not None) + [len(lat), len(lon)]
        data = data.reshape(shape)
        if fill_at is not None:
            data = np.ma.masked_array(data, mask=np.zeros(data.shape, bool))
            data.mask[fill_at] = True
        v[:] = data
        return np.asarray(v[:].filled(np.nan) if np.ma.isMaskedArray(v[:]) else v[:])


def four_records(path):
    return [r for r in fourrec.read(BIN, path) if r[0] == "FOUR"]


def coefficients(rec, lm, nlat):
    v = rec[5].reshape(nlat, lm, 2)
    return v[..., 0] + 1j * v[..., 1]


def numpy_coefficients(f, lon0, lm, cyclic=False):
    f = f[..., :-1] if cyclic else f
    n = f.shape[-1]
    c = np.fft.rfft(f, axis=-1)[..., :lm] / n
    return c * np.exp(-1j * np.arange(lm) * np.radians(lon0))


def grid_text(path):
    data = open(path, "rb").read()
    n = int(np.frombuffer(data, "<i4", 1, 0)[0])
    body_at = 4 + n + 4
    m = int(np.frombuffer(data, "<i4", 1, body_at)[0])
    body = data[body_at + 4: body_at + 4 + m]
    return b"".join(body[i:i + 8][::-1] for i in range(0, len(body), 8)).decode()


def amplitudes(path):
    run("wavamp", path, path + ".z")
    return fourrec.fields(fourrec.read(BIN, path + ".z"))


os.chdir(tempfile.mkdtemp())

# --- Gaussian, north to south, 64 columns from 0, 3 levels in Pa, 4 times.
lat = gauss_lat(32)
lon = np.arange(64) * 360 / 64
f = make("g.nc", lon, lat, levels=[100000, 85000, 50000], times=[0, 6, 12, 18])
run("nc2four", "g.nc", "g.rec", "--var=ta", "--lm=8")
recs = four_records("g.rec")
check("Gaussian: records", [(r[1], r[3]) for r in recs],
      [(s, lv) for s in (0, 6, 12, 18) for lv in (1000, 850, 500)], 0)
for i, r in enumerate(recs):
    c = coefficients(r, 8, 32)
    check("Gaussian: coefficients of record %d" % i, c, numpy_coefficients(f[i // 3, i % 3], 0, 8),
          1e-12)
z = amplitudes("g.rec")
for m, a, ridge in WAVES:
    check("Gaussian: wave %d amplitude" % m, z["TA", m, 1000],
          a * (1 + 0.1 * np.abs(lat) / 90), 1e-12)
text = grid_text("g.rec")
if "lat_kind: gaussian\n" not in text or "lat_order: north-south\n" not in text:
    failures.append("Gaussian grid record:\n" + text)
lat_line = [l for l in text.splitlines() if l.startswith("lat:")][0]
check("grid record latitudes", np.array(lat_line.split()[1:], float), lat, 0)
if "level: 1 hPa\n" not in text or "step: 1 hours since 2000-01-01 00:00:00\n" not in text:
    failures.append("level and step in the grid record:\n" + text)

# The steps in 6-hour units; fourstat on the file: the stationary wave 1 of
# the 4 times (its ridge moving 10 degrees a time: 3 |mean exp(-i 10 t)|).
run("nc2four", "g.nc", "g6.rec", "--var=ta", "--lm=8", "--step-length=6h", "--name=T")
check("--step-length=6h", [r[1] for r in four_records("g6.rec")][::3], [0, 1, 2, 3], 0)
if four_records("g6.rec")[0][2] != "T":
    failures.append("--name=T: %s" % four_records("g6.rec")[0][2])
run("fourstat", "g6.rec", "g6s.rec")
st = fourrec.read(BIN, "g6s.rec")
if st[0][0] != "CHAR":
    failures.append("fourstat did not carry the grid record")
st = fourrec.fields(st)
shift = np.abs(np.mean(np.exp(-1j * np.radians(10.0 * np.arange(4)))))
check("fourstat SAMP of wave 1", st["SAMP", 1, 1000], 3.0 * shift * (1 + 0.1 * np.abs(lat) / 90),
      1e-12)

# --- Regular, south to north with both poles, 36 columns from -180 and the
# cyclic column at 180, packed as shorts; one level in hPa, no time.
lat = np.linspace(-90, 90, 19)
lon = np.linspace(-180, 180, 37)
f = make("r.nc", lon, lat, levels=[500], lev_units="hPa", packed=True)
run("nc2four", "r.nc", "r.rec", "--var=ta")
recs = four_records("r.rec")
check("regular: records", [(r[1], r[3], r[5].size) for r in recs], [(0, 500, 2 * 18 * 19)], 0)
c = coefficients(recs[0], 18, 19)
check("regular: coefficients", c, numpy_coefficients(f[0], -180, 18, cyclic=True), 1e-12)
z = amplitudes("r.rec")
for m, a, ridge in WAVES:
    check("packed: wave %d amplitude" % m, z["TA", m, 500], a * (1 + 0.1 * np.abs(lat) / 90), 2e-3)
text = grid_text("r.rec")
if "lat_kind: regular\n" not in text or "lat_order: south-north\n" not in text or \
        "lon: first -180 step 10 count 36\n" not in text:
    failures.append("regular grid record:\n" + text)

# Westward columns, from 355 E down to 5 E: the coefficients of the same
# columns taken eastward from 5 E.
lon = np.arange(355.0, 0, -10)
f = make("w.nc", lon, lat[:5], levels=[500], lev_units="hPa")
run("nc2four", "w.nc", "w.rec", "--var=ta")
c = coefficients(four_records("w.rec")[0], 18, 5)
check("westward: coefficients", c, numpy_coefficients(f[0][:, ::-1], 5.0, 18), 1e-12)
lon = np.linspace(-180, 180, 37)

# A missing value: the row refused, or written as NaN.
make("m.nc", lon, lat, levels=[500], lev_units="hPa", packed=True, fill_at=(0, 3, 5))
r = run("nc2four", "m.nc", "m.rec", "--var=ta", status=2)
if "row 4 (latitude -60) holds a missing value" not in r.stderr or os.path.exists("m.rec"):
    failures.append("missing value not refused: " + r.stderr)
run("nc2four", "m.nc", "m.rec", "--var=ta", "--missing=nan")
c = coefficients(four_records("m.rec")[0], 18, 19)
if not (np.all(np.isnan(c[3])) and not np.any(np.isnan(np.delete(c, 3, axis=0)))):
    failures.append("--missing=nan: the NaNs are not row 4's alone")

# Levels that are no whole number of hPa, then counted in tenths.
make("p.nc", lon, lat, levels=[50, 100, 150], lev_units="Pa")
r = run("nc2four", "p.nc", "p.rec", "--var=ta", status=2)
if "level 50 Pa is 0.5 hPa, no whole number" not in r.stderr:
    failures.append("0.5 hPa not refused: " + r.stderr)
run("nc2four", "p.nc", "p.rec", "--var=ta", "--lev-scale=0.1")
check("--lev-scale=0.1", [rec[3] for rec in four_records("p.rec")], [5, 10, 15], 0)

# --- A file made by CDO: a Gaussian grid of 32 rows (north to south), floats.
cdo = subprocess.run(["cdo", "-s", "-f", "nc", "-expr,ta=250+3*cos(rad(clon(topo)-30))"
                      "+1.5*cos(rad(2*clon(topo)-200))", "-topo,n16", "cdo.nc"],
                     capture_output=True, text=True)
if cdo.returncode != 0:
    failures.append("cdo: " + cdo.stderr)
else:
    run("nc2four", "cdo.nc", "cdo.rec", "--var=ta", "--lm=4")
    z = amplitudes("cdo.rec")
    check("CDO: wave 1", z["TA", 1, 0], [3.0] * 32, 1e-4)
    check("CDO: wave 2", z["TA", 2, 0], [1.5] * 32, 1e-4)
    check("CDO: wave 3", z["TA", 3, 0], [0.0] * 32, 1e-4)
    if "lat_kind: gaussian\n" not in grid_text("cdo.rec"):
        failures.append("CDO's Gaussian grid not named")

# --- Refusals, each naming its reason; no output left.
make("uneven.nc", np.r_[0:350:10, 355], np.linspace(-80, 80, 9))
make("half.nc", np.arange(0, 180, 10), np.linspace(-80, 80, 9))
make("fine.nc", np.arange(0, 360, 10), np.linspace(-90, 90, 361))
# A 1-degree grid of 181 rows fits with the planetary waves, not with all.
make("one.nc", np.arange(360.0), np.linspace(90, -90, 181))
run("nc2four", "one.nc", "one.rec", "--var=ta", "--lm=21")
z = amplitudes("one.rec")
check("1-degree grid: wave 5", z["TA", 5, 0], 0.7 * (1 + 0.1 * np.abs(np.linspace(90, -90, 181)) / 90),
      1e-12)
for args, said in (
        (["uneven.nc", "x.rec", "--var=ta"], "has uneven steps"),
        (["half.nc", "x.rec", "--var=ta"], "covers 180 of 360 degrees"),
        (["fine.nc", "x.rec", "--var=ta"], "361 latitude rows: wavamp's cross-sections hold 193"),
        (["one.nc", "x.rec", "--var=ta"], "180 waves by 181 rows are 65160 words a record; "
         "wavamp reads 12672: --lm=35 at most"),
        (["g.nc", "x.rec", "--var=tas"], "no variable \"tas\""),
        (["g.nc", "x.rec", "--var=ta", "--lm=40"], "64 columns resolve waves 0 to 32"),
        (["g.nc", "g.nc", "--var=ta"], "input")):
    r = run("nc2four", *args, status=2)
    if said not in r.stderr or os.path.exists("x.rec"):
        failures.append("%s: %s" % (" ".join(args), r.stderr))

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("nc2four: every coefficient and amplitude")
