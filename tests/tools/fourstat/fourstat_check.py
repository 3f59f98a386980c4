#!/usr/bin/python3
"""fourstat against known answers: travelling, standing and mixed waves,
phases on both sides of the cut at 360/m, wave 0, two fields of a known
covariance (and the zonal mean of their product on a grid, by numpy), the
sets chosen, the family's densities (genfour's waves), the texts carried.

    fourstat_check.py BINDIR
"""
import os
import subprocess
import sys
import tempfile

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import fourrec  # noqa: E402

BIN = sys.argv[1]
failures = []


def check(what, got, want, tol):
    got, want = np.asarray(got, float), np.asarray(want, float)
    if got.shape != want.shape or not np.all(np.abs(got - want) <= tol):
        failures.append("%s: got %s, want %s (tolerance %g)" % (what, got, want, tol))


def run(*args):
    r = subprocess.run([BIN + "/" + args[0]] + list(args[1:]), capture_output=True, text=True)
    if r.returncode != 0:
        failures.append("%s: status %d\n%s%s" % (" ".join(args), r.returncode, r.stdout, r.stderr))
    return r


def stats(*args):
    """fourstat's output (the last operand) as {(name, wave, level): values}."""
    run("fourstat", *args)
    out = [a for a in args if not a.startswith("-") and "=" not in a][-1]
    return fourrec.fields(fourrec.read(BIN, out))


os.chdir(tempfile.mkdtemp())
deg = np.pi / 180

# --- One field: 8 sets, 2 levels, 3 waves (0 to 2), 2 latitudes. --------
S = 8
s = np.arange(S)
f = np.zeros((S, 2, 2, 3), complex)
# Wave 1, latitude 0: a 3 K wave travelling 45 degrees east a set.
f[:, :, 0, 1] = 1.5 * np.exp(-1j * 45 * deg * s)[:, None]
# Wave 1, latitude 1: standing, ridge at 40 E, its amplitude 3 (1 + 0.5 cos).
f[:, :, 1, 1] = (1.5 * np.exp(-1j * 40 * deg) * (1 + 0.5 * np.cos(2 * np.pi * s / S)))[:, None]
# Wave 2, latitude 0: mixed, a stationary 4 K ridge at 10 E and a 1 K wave
# travelling; latitude 1: the ridge at 179.5 E (just below the cut at 180).
f[:, :, 0, 2] = (2.0 * np.exp(-2j * 10 * deg) + 0.5 * np.exp(-2j * 45 * deg * s))[:, None]
f[:, 0, 1, 2] = 2.0 * np.exp(-2j * 179.5 * deg)
f[:, 1, 1, 2] = 2.0 * np.exp(-2j * 0.5 * deg)  # just above the cut
# Wave 0: the zonal means 0, 1, ... 7 (their imaginary parts are not looked at).
f[:, :, :, 0] = (s + 5j)[:, None, None]
fourrec.write_sets("one.rec", f, [850, 500])

out = stats("one.rec", "one_s.rec")
for lev in (850, 500):
    check("travelling SAMP", out["SAMP", 1, lev][0], 0.0, 1e-12)
    check("travelling TRMS", out["TRMS", 1, lev][0], 3 / np.sqrt(2), 1e-12)
    check("standing SAMP", out["SAMP", 1, lev][1], 3.0, 1e-12)
    check("standing SPHA", out["SPHA", 1, lev][1], 40.0, 1e-10)
    check("standing TRMS", out["TRMS", 1, lev][1], 0.75, 1e-12)
    check("mixed SAMP", out["SAMP", 2, lev][0], 4.0, 1e-12)
    check("mixed SPHA", out["SPHA", 2, lev][0], 10.0, 1e-10)
    check("mixed TRMS", out["TRMS", 2, lev][0], np.sqrt(0.5), 1e-12)
    check("wave 0 mean", out["SAMP", 0, lev], [3.5, 3.5], 1e-12)
    check("wave 0 sd", out["TRMS", 0, lev], [np.sqrt(5.25)] * 2, 1e-12)
    check("wave 0 phase", out["SPHA", 0, lev], [0, 0], 0)
check("below the cut", out["SPHA", 2, 850][1], 179.5, 1e-10)
check("above the cut", out["SPHA", 2, 500][1], 0.5, 1e-10)

# The time mean of wavamp's cross-sections is no stationary wave: 3.0 for
# the travelling wave (what cdo timmean of the "ZONL" records gives).
run("wavamp", "one.rec", "z.rec")
z = [v for k, st, n, lv, p, v in fourrec.read(BIN, "z.rec") if st == 1 and lv == 850]
check("time mean of the amplitudes", np.mean([v[0] for v in z]), 3.0, 1e-12)

# sets=2-5 of the standing wave: 1 + 0.5 cos over half a period.
part = stats("one.rec", "sets=2-5", "part.rec")
c = 1 + 0.5 * np.cos(2 * np.pi * np.arange(2, 6) / S)
check("sets=2-5 SAMP", part["SAMP", 1, 850][1], 3 * c.mean(), 1e-12)
check("sets=2-5 TRMS", part["TRMS", 1, 850][1], 1.5 * np.sqrt(2) * c.std(), 1e-12)

# --- Two fields of a known covariance. ------------------------------------
# A = v, B = T: B lags A by 30 degrees of phase, A and B travel together;
# stationary parts on top (their product is in the co-spectrum too).
a = np.zeros((S, 1, 1, 3), complex)
b = np.zeros((S, 1, 1, 3), complex)
a[:, 0, 0, 1] = 1.0 * np.exp(-1j * 45 * deg * s) + 0.25
b[:, 0, 0, 1] = 2.0 * np.exp(-1j * (45 * deg * s - 30 * deg)) + 0.5j
a[:, 0, 0, 2] = 0.3 * np.exp(-2j * 20 * deg * s)
b[:, 0, 0, 2] = 0.1 * np.cos(2 * np.pi * s / S)
a[:, 0, 0, 0] = s
b[:, 0, 0, 0] = 2 * s + 1
fourrec.write_sets("v.rec", a, [500], "V")
fourrec.write_sets("t.rec", b, [500], "T")
co = stats("v.rec", "t.rec", "co.rec", "--cospectrum", "--quadrature")
prod = (a[..., 1] * np.conj(b[..., 1])).mean()
check("COSP wave 1 by hand", co["COSP", 1, 500], [2 * np.real(prod)], 1e-12)
check("COSP wave 1, transient part", 2 * np.real(prod) - 2 * np.real(0.25 * np.conj(0.5j)),
      4 * np.cos(30 * deg), 1e-12)
# B's ridge lies 30 degrees west of A's: a negative quadrature spectrum.
check("QUAD wave 1", co["QUAD", 1, 500], [4 * np.sin(-30 * deg) + 2 * np.imag(0.25 * np.conj(0.5j))],
      1e-12)
check("COSP wave 0", co["COSP", 0, 500], [np.mean(s * (2 * s + 1))], 1e-12)
check("QUAD wave 0", co["QUAD", 0, 500], [0.0], 0)
# The same from the gridded fields: the zonal mean of v T, wave by wave,
# by numpy's inverse transform of each wave alone.
nlon = 16
for m in (1, 2):
    vm = np.zeros((S, nlon // 2 + 1), complex)
    tm = np.zeros((S, nlon // 2 + 1), complex)
    vm[:, m], tm[:, m] = a[:, 0, 0, m], b[:, 0, 0, m]
    v = np.fft.irfft(vm * nlon, nlon)  # v(lon) = 2 Re(A exp(i m lon))
    t = np.fft.irfft(tm * nlon, nlon)
    check("COSP wave %d against [v*T*]" % m, co["COSP", m, 500], [(v * t).mean()], 1e-12)
if ("QUAD", 1, 500) in stats("v.rec", "t.rec", "co1.rec", "--cospectrum"):
    failures.append("QUAD written without --quadrature")

# --- The family's densities: genfour's waves, a = m + l/2 + s/4 + j/(4 nlat)
# with the phase t = 0.7 m + 0.3 j + 0.1 l of every set (m, j, l from 1).
tol = {0: 1e-12, 1: 1e-12, 2: 1e-6, 4: 1e-3}
for npack in (0, 1, 2, 4):
    name = "g%d.rec" % npack
    run("genfour", name, "lm=3", "nlat=4", "nlev=2", "sets=4", "npack=%d" % npack)
    run("fourstat", name, "gs%d.rec" % npack)
    recs = fourrec.read(BIN, "gs%d.rec" % npack)
    if {p for k, st, n, lv, p, v in recs} != {min(npack, 2)}:
        failures.append("density %d gave output densities %s" % (npack, {r[4] for r in recs}))
    out = fourrec.fields(recs)
    j = np.arange(1, 5)
    for l, lev in ((1, 200), (2, 100)):
        for m in (2, 3):  # waves 1 and 2
            amp = m + 0.5 * l + 0.25 * 1.5 + j / 16
            ridge = np.mod(-(0.7 * m + 0.3 * j + 0.1 * l) / deg / (m - 1), 360 / (m - 1))
            check("density %d SAMP" % npack, out["SAMP", m - 1, lev], amp, tol[npack] * 10)
            check("density %d SPHA" % npack, out["SPHA", m - 1, lev], ridge, tol[npack] * 100)
            check("density %d TRMS" % npack, out["TRMS", m - 1, lev],
                  [0.25 * np.sqrt(1.25 / 2)] * 4, tol[npack] * 10)

# --- The texts before the first data record come first in OUT. ----------
fourrec.write_sets("t1.rec", f[:2], [850, 500], before=fourrec.char("GRID", "lat_kind gauss"))
run("fourstat", "t1.rec", "t1s.rec")
first = fourrec.read(BIN, "t1s.rec")[0]
if first[0] != "CHAR" or first[2] != "GRID":
    failures.append("the text record was not carried: %s" % (first[:5],))

# --- A missing row (nc2four --missing=nan writes its coefficients as NaN):
# the cells it touches are NaN in every statistic, the others as without it.
g = f[:4].copy()
g[2, 0, 1, 1] = np.nan
fourrec.write_sets("nan.rec", g, [850, 500])
fourrec.write_sets("nanv.rec", f[:4], [850, 500], name="V")
for args in (("nan.rec", "nans.rec"), ("nanv.rec", "nan.rec", "nanc.rec", "--cospectrum",
                                          "--quadrature")):
    out = stats(*args)
    for (name, m, lev), v in sorted(out.items()):
        want = [False, m == 1 and lev == 850]
        if list(np.isnan(v)) != want:
            failures.append("%s %s wave %d level %d: %s" % (args[-1], name, m, lev, v))
check("SAMP beside a NaN", stats("nan.rec", "nans.rec")["SAMP", 2, 850],
      2 * np.abs(f[:4, 0, :, 2].mean(0)), 1e-12)

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("fourstat: every known answer")
