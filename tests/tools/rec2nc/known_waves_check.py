"""Known waves through the chain, in the conventions the record format
documents. A temperature on a Gaussian grid made of a zonal mean and
waves 1, 2 and 5 of amplitudes 3.0, 1.5 and 0.7 K, and two winds u and v
of known waves, are turned into "FOUR" records here by numpy's FFT in
that normalisation (rfft / N, two-sided coefficients): wavamp and rec2nc
give back exactly those amplitudes and that zonal mean (TEMP_zm,
TEMP_amp), the FCOV records of u and v (coefficient k = a_k conj(b_k))
give the product of the zonal means at wave 0 and half the covariance of
the eddies [u*v*] summed over waves 1 and up, and the field rebuilt from
the coefficients by the documented sum is the field.

    known_waves_check.py BINDIR
"""
import os
import struct
import subprocess
import sys
import tempfile

import numpy as np
import xarray as xr

from recwrite import frame, word

NLON, NLAT, LM = 64, 32, 8
LEVELS, STEP0, DSTEP, SETS = (850, 500), 120, 6, 2
failures = []


def check(what, ok):
    if not ok:
        failures.append(what)



def four_record(step, name, level, c):
    """A "FOUR" record at density 1 of the coefficients c[lat, wave]."""
    pairs = np.stack([c.real, c.imag], axis=-1).astype("<f8").tobytes()
    label = word("FOUR") + struct.pack("<q", step) + word(name)
    label += struct.pack("<5q", level, c.shape[1], c.shape[0], 0, 1)
    return frame(label) + frame(pairs)


def coefficients(x):
    """The first LM two-sided coefficients along each latitude circle."""
    return (np.fft.rfft(x, axis=-1) / x.shape[-1])[:, :LM]


def main():
    bindir = sys.argv[1]
    sines, weights = np.polynomial.legendre.leggauss(NLAT)
    lat = np.degrees(np.arcsin(sines))
    lon = 2 * np.pi * np.arange(NLON) / NLON  # eastward from the first longitude
    waves = {1: (3.0, 0.4), 2: (1.5, -1.1), 5: (0.7, 2.0)}  # amplitude, crest longitude x k

    def temperature(level, s):
        zm = 250.0 + 30.0 * np.cos(np.radians(lat)) ** 2 - 0.01 * level + s
        t = np.repeat(zm[:, None], NLON, axis=1)
        for k, (a, crest) in waves.items():
            t = t + a * np.cos(k * lon - crest)[None, :]
        return zm, t

    # The documented sum rebuilds the field: x = c_0 + sum 2 |c_k| cos(k lon + arg c_k).
    zm, t = temperature(850, 0)
    c = coefficients(t)
    rebuilt = c[:, :1].real + sum(2 * np.abs(c[:, k:k + 1]) * np.cos(k * lon + np.angle(c[:, k:k + 1]))
                                  for k in range(1, LM))
    check("the field rebuilt from its coefficients", np.allclose(rebuilt, t, rtol=0, atol=1e-12))
    check("a crest of wave 1 at lon = -arg(c_1)", abs(-np.angle(c[0, 1]) - 0.4) < 1e-12)

    u = 5.0 + 2.0 * np.cos(lon) + np.cos(3 * lon + 0.5)
    v = -1.0 + 1.5 * np.cos(lon + 0.3) + 0.5 * np.cos(3 * lon - 0.2)
    u, v = np.tile(u, (NLAT, 1)), np.tile(v, (NLAT, 1))
    eddy_cov = np.mean((u - u.mean(axis=1, keepdims=True)) * (v - v.mean(axis=1, keepdims=True)), axis=1)

    with tempfile.TemporaryDirectory() as d:
        path = lambda f: os.path.join(d, f)

        def run(*a):
            p = subprocess.run(a, cwd=d, capture_output=True, text=True)
            if p.returncode != 0:
                failures.append("%s: status %d: %s" % (" ".join(a), p.returncode, p.stderr))
            return p

        temp = fcov = b""
        zonal_means = []
        for s in range(SETS):
            for level in LEVELS:
                zm, t = temperature(level, s)
                zonal_means.append(zm)
                temp += four_record(STEP0 + s * DSTEP, "TEMP", level, coefficients(t))
                fcov += four_record(STEP0 + s * DSTEP, "FCOV", level,
                                    coefficients(u) * np.conj(coefficients(v)))
        for name, data in (("t", temp), ("c", fcov)):
            open(path(name + "four.rec"), "wb").write(data)
            run(os.path.join(bindir, "wavamp"), name + "four.rec", name + "zonl.rec")
            run(os.path.join(bindir, "rec2nc"), "--steps-from=" + name + "four.rec",
                name + "zonl.rec", name + ".nc")

        with xr.open_dataset(path("t.nc")) as ds:
            check("lat: the Gaussian latitudes", np.allclose(ds.lat.values, lat, rtol=0, atol=1e-12))
            # numpy's weights are good to about 1e-13 of themselves.
            check("gw: the Gaussian weights", np.allclose(ds.gw.values, weights, rtol=1e-12, atol=0))
            check("time: the FOUR records' steps",
                  list(ds.time.values) == [STEP0 + s * DSTEP for s in range(SETS)])
            got = ds.TEMP_zm.isel(lon=0).values  # (time, lev, lat)
            want = np.array(zonal_means).reshape(SETS, len(LEVELS), NLAT)
            check("TEMP_zm: the zonal mean", np.allclose(got, want, rtol=1e-14, atol=0))
            amp = ds.TEMP_amp
            check("TEMP_amp: the waves 1 to %d" % (LM - 1), list(amp.wave.values) == list(range(1, LM)))
            for k in range(1, LM):
                a = waves.get(k, (0.0, 0.0))[0]
                check("TEMP_amp wave %d: %g" % (k, a),
                      np.allclose(amp.sel(wave=k).values, a, rtol=0, atol=1e-12))
            check("TEMP_zm cell_methods", ds.TEMP_zm.attrs.get("cell_methods") == "lon: mean")
            # The weighted mean over latitude, as xarray's users take it.
            mean = ds.TEMP_zm.weighted(ds.gw).mean("lat").isel(lon=0).values
            check("weighted mean", np.allclose(mean, (want * weights).sum(-1) / weights.sum(),
                                               rtol=1e-13, atol=0))
        with xr.open_dataset(path("c.nc")) as ds:
            check("FCOV_zm: the product of the zonal means [u][v]",
                  np.allclose(ds.FCOV_zm.values, -5.0, rtol=1e-14, atol=0))
            half = ds.FCOV_amp.sum("wave").values  # (time, lev, lat)
            check("FCOV over waves 1 and up: half of [u*v*]",
                  np.allclose(half, 0.5 * eddy_cov[None, None, :], rtol=1e-13, atol=0))

    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
