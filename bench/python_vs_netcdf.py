#!/usr/bin/python3
"""The Python package against xarray's netCDF4 engine on the T63 sample.

    /usr/bin/python3 bench/python_vs_netcdf.py BINDIR PYTHONDIR [RUNS]

BINDIR holds genfour, wavamp and rec2nc; PYTHONDIR the package (the build
tree's python/ folder or an installed site-packages). Made once in
$TMPDIR/wavamp-bench-python: "FOUR" files of 100 sets of 17 levels, 64
waves by 96 latitudes, at densities 1 and 2, the "ZONL" file of the first,
rec2nc's -z 0 file of each, a file of 100,000 small records, and a small
file (and its netCDF file) to warm a process with. Each measurement runs in
a process of its own, the kinds of run in turn (every run sees the same
machine; every other round in the reverse order), RUNS rounds (default 5);
printed are the median time and the median peak memory (the process's
maximum resident set, less that of a process that only imports xarray and
the package):

  load           xr.open_dataset(FILE, engine=...).load()
  one set        open FILE and read one set (isel(time=50)) of one variable
  open           open FILE only (and the file of 100,000 records)

each through engine="wavamp" on the record file and through "netcdf4" on
rec2nc's file of it, in a fresh process (its first open_dataset pays
xarray's engine lookup and first-use imports) and in a warm one (a small
file opened through both engines first, as in a session that has opened
a file before). The last columns give the wavamp load over netCDF4's and
the one-set read as a share of the load.
"""
import os
import statistics
import subprocess
import sys
import time

CHILD = r"""
import resource, sys, time
sys.path.insert(0, sys.argv[1])
import xarray as xr, wavamp
mode, engine, path, var, warm = sys.argv[2:7]
if warm:
    for w, e in ((warm, "wavamp"), (warm[:-4] + ".nc", "netcdf4")):
        xr.open_dataset(w, engine=e)["TEMP_re"].isel(time=0).values
t = time.perf_counter()
if mode == "load":
    xr.open_dataset(path, engine=engine).load()
elif mode == "one-set":
    xr.open_dataset(path, engine=engine)[var].isel(time=50).values
elif mode == "open":
    xr.open_dataset(path, engine=engine)
t = time.perf_counter() - t
print(t, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss)
"""


def run(pydir, mode, engine, path, var="", warm=""):
    out = subprocess.run([sys.executable, "-c", CHILD, pydir, mode, engine, str(path), var, warm],
                         check=True, capture_output=True, text=True).stdout.split()
    return float(out[0]), int(out[1])


def main(bindir, pydir, runs=5):
    bindir, pydir = os.path.abspath(bindir), os.path.abspath(pydir)
    work = os.path.join(os.environ.get("TMPDIR", "/tmp"), "wavamp-bench-python")
    os.makedirs(work, exist_ok=True)

    def made(name, *command):
        path = os.path.join(work, name)
        if not os.path.exists(path):
            subprocess.run(command, check=True, capture_output=True, cwd=work)
        return path

    genfour = os.path.join(bindir, "genfour")
    inputs = []
    for k in (1, 2):
        rec = made(f"four{k}.rec", genfour, f"four{k}.rec", "lm=64", "nlat=96", "nlev=17",
                   "sets=100", f"npack={k}")
        inputs.append((f"FOUR density {k}", rec, "TEMP_re"))
    zonl = made("zonl1.rec", os.path.join(bindir, "wavamp"), "four1.rec", "zonl1.rec")
    inputs.append(("ZONL density 1", zonl, "TEMP_amp"))
    for _, rec, _ in inputs:
        made(os.path.basename(rec)[:-4] + ".nc", os.path.join(bindir, "rec2nc"), "-z", "0",
             rec, os.path.basename(rec)[:-4] + ".nc")
    small = made("small.rec", genfour, "small.rec", "lm=1", "nlat=1", "nlev=1", "sets=100000")
    warm = made("warm.rec", genfour, "warm.rec", "lm=2", "nlat=4", "nlev=1", "sets=2")
    made("warm.nc", os.path.join(bindir, "rec2nc"), "-z", "0", "warm.rec", "warm.nc")

    base = run(pydir, "none", "wavamp", small)[1]
    kinds = []
    for process, w in (("fresh", ""), ("warm", warm)):
        for title, rec, var in inputs:
            nc = rec[:-4] + ".nc"
            kinds += [(title, process, "load", "wavamp", rec, var, w),
                      (title, process, "load", "netcdf4", nc, var, w),
                      (title, process, "one-set", "wavamp", rec, var, w),
                      (title, process, "one-set", "netcdf4", nc, var, w),
                      (title, process, "open", "wavamp", rec, var, w)]
        kinds.append(("100,000 records", process, "open", "wavamp", small, "", w))
    times = {k: [] for k in kinds}
    for r in range(int(runs)):
        # Every other round in the reverse order: the first load of a file
        # after another file's runs has been seen to take up to twice as
        # long as the same load run next, so no kind is always first.
        for k in kinds if r % 2 == 0 else kinds[::-1]:
            times[k].append(run(pydir, *k[2:]))
    median = {k: (statistics.median(x[0] for x in v), statistics.median(x[1] for x in v) - base)
              for k, v in times.items()}
    print(f"{'file':<16} {'process':<8} {'run':<8} {'engine':<8} {'MB':>6} {'s (median)':>11}"
          f" {'peak MB':>8} {'wavamp/nc':>9} {'of load':>8}")
    for k in kinds:
        title, process, mode, engine, path = k[:5]
        t, peak = median[k]
        ratio = share = ""
        load = median.get((title, process, "load", engine) + k[4:])
        if mode == "load" and engine == "wavamp":
            nc = (title, process, "load", "netcdf4", path[:-4] + ".nc") + k[5:]
            ratio = f"{t / median[nc][0]:.2f}"
        if mode == "one-set":
            share = f"{100 * t / load[0]:.1f} %"
        size = os.path.getsize(path) / 1e6
        print(f"{title:<16} {process:<8} {mode:<8} {engine:<8} {size:6.1f} {t:11.3f}"
              f" {peak / 1024:8.1f} {ratio:>9} {share:>8}")

if __name__ == "__main__":
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    main(*sys.argv[1:])
