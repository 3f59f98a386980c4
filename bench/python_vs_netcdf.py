#!/usr/bin/python3
"""The Python package against xarray's netCDF4 engine on the T63 sample.

    /usr/bin/python3 bench/python_vs_netcdf.py BINDIR PYTHONDIR [RUNS]

BINDIR holds genfour, wavamp and rec2nc; PYTHONDIR the package (the build
tree's python/ folder or an installed site-packages). Made once in
$TMPDIR/wavamp-bench-python: "FOUR" files of 100 sets of 17 levels, 64
waves by 96 latitudes, at densities 1 and 2, the "ZONL" file of the first,
rec2nc's -z 0 file of each, and a file of 100,000 small records. Each
measurement runs in a process of its own, the kinds of run in turn (every
run sees the same machine; every other round in the reverse order), RUNS
rounds (default 5); printed are the median time and the median peak memory
(the process's maximum resident set, less that of a process that only
imports xarray and the package):

  load wavamp    xr.open_dataset(REC, engine="wavamp").load()
  load netcdf4   xr.open_dataset(NC, engine="netcdf4").load()
  one set        open REC and read one set (isel(time=50)) of one variable
  open           open REC only (and the file of 100,000 records)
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
mode, path, var = sys.argv[2:5]
t = time.perf_counter()
if mode == "load-wavamp":
    xr.open_dataset(path, engine="wavamp").load()
elif mode == "load-netcdf4":
    xr.open_dataset(path, engine="netcdf4").load()
elif mode == "one-set":
    xr.open_dataset(path, engine="wavamp")[var].isel(time=50).values
elif mode == "open":
    xr.open_dataset(path, engine="wavamp")
t = time.perf_counter() - t
print(t, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss)
"""


def run(pydir, mode, path, var=""):
    out = subprocess.run([sys.executable, "-c", CHILD, pydir, mode, str(path), var],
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

    base = run(pydir, "none", small)[1]
    kinds = []
    for title, rec, var in inputs:
        nc = rec[:-4] + ".nc"
        kinds += [(title, "load wavamp", "load-wavamp", rec, var),
                  (title, "load netcdf4", "load-netcdf4", nc, var),
                  (title, "one set", "one-set", rec, var),
                  (title, "open", "open", rec, var)]
    kinds.append(("100,000 records", "open", "open", small, ""))
    times = {k: [] for k in kinds}
    for r in range(int(runs)):
        # Every other round in the reverse order: the first load of a file
        # after another file's runs has been seen to take up to twice as
        # long as the same load run next, so no kind is always first.
        for k in kinds if r % 2 == 0 else kinds[::-1]:
            times[k].append(run(pydir, *k[2:]))
    print(f"{'file':<18} {'run':<14} {'MB':>7} {'s (median)':>11} {'peak MB':>8}")
    for k in kinds:
        t = statistics.median(x[0] for x in times[k])
        peak = statistics.median(x[1] for x in times[k]) - base
        size = os.path.getsize(k[3]) / 1e6
        print(f"{k[0]:<18} {k[1]:<14} {size:7.1f} {t:11.3f} {peak / 1024:8.1f}")


if __name__ == "__main__":
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    main(*sys.argv[1:])
