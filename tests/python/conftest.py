"""Fixtures of the Python package's tests: the build's programs, the inputs
of bench/compare_rec2nc.sh made by genfour and wavamp, hand-made record
files of the other kinds, and rec2nc's netCDF file of any of them.

WAVAMP_BIN names the build's bin folder (CTest sets it, and PYTHONPATH to
the package in the build tree).
"""
import os
import re
import struct
import subprocess
from pathlib import Path

import pytest

np = pytest.importorskip("numpy")
xr = pytest.importorskip("xarray")
wavamp = pytest.importorskip("wavamp")

BIN = Path(os.environ.get("WAVAMP_BIN", ""))
CLI_DATA = Path(__file__).resolve().parent.parent / "cli" / "data"


def run(*args, **kw):
    return subprocess.run([str(a) for a in args], capture_output=True, text=True, **kw)


def tool(name):
    path = BIN / name
    if not path.is_file():
        pytest.skip(f"{name} was not built (WAVAMP_BIN={BIN})")
    return path


def unhex(src, dst):
    """The bytes of a tests/cli/data/*.hex file ("#" to the end of a line a comment)."""
    digits = "".join(line.split("#")[0] for line in src.read_text().splitlines())
    dst.write_bytes(bytes.fromhex("".join(digits.split())))


def write_records(path, records, big=False):
    """A record file of density-1 records by hand: each (kind, step, name,
    level, dim1, dim2, extra, values), a label record of 8 words and a data
    record of the values as doubles, each framed by its 4-byte lengths."""
    e = ">" if big else "<"

    def word(text):
        natural = text.ljust(8).encode("ascii")
        return natural if big else natural[::-1]

    out = bytearray()
    for kind, step, name, level, dim1, dim2, extra, values in records:
        label = (word(kind) + struct.pack(e + "q", step) + word(name)
                 + struct.pack(e + "5q", level, dim1, dim2, extra, 1))
        body = np.asarray(values, dtype=e + "f8").tobytes()
        for b in (label, body):
            out += struct.pack(e + "i", len(b)) + b + struct.pack(e + "i", len(b))
    Path(path).write_bytes(bytes(out))


@pytest.fixture(scope="session")
def inputs(tmp_path_factory):
    """The table's inputs by name: compare_rec2nc.sh's, then the other kinds."""
    d = tmp_path_factory.mktemp("inputs")
    genfour, wavamp_prog = tool("genfour"), tool("wavamp")

    def g(name, *args):
        subprocess.run([genfour, d / name, *args], check=True, capture_output=True)

    def w(src, dst):
        subprocess.run([wavamp_prog, src, dst], check=True, capture_output=True, cwd=d)

    for k in (0, 1, 2):
        g(f"f{k}.rec", "lm=5", "nlat=8", "nlev=3", "sets=4", f"npack={k}")
        w(f"f{k}.rec", f"z{k}.rec")
    g("big.rec", "lm=5", "nlat=8", "nlev=3", "sets=3", "order=big")
    g("one.rec", "lm=5", "nlat=8", "nlev=3", "sets=1")
    w("one.rec", "zone.rec")
    g("t63.rec", "lm=64", "nlat=96", "nlev=17", "sets=3")
    w("t63.rec", "zt63.rec")
    # 40 levels: as many labels that differ in more than their steps, more
    # than the package's table of labels starts with room for.
    g("lev40.rec", "lm=3", "nlat=4", "nlev=40", "sets=3")
    w("lev40.rec", "zlev40.rec")
    cat = lambda dst, *srcs: (d / dst).write_bytes(b"".join((d / s).read_bytes() for s in srcs))
    cat("mixed.rec", "f1.rec", "f2.rec")      # densities 1 then 2, steps again from 0
    cat("zmixed.rec", "z1.rec", "zone.rec")   # a ZONL file, then one set more
    (d / "cut.rec").write_bytes((d / "f1.rec").read_bytes()[:9000])   # cut inside a record
    z1 = (d / "z1.rec").read_bytes()
    (d / "zshort.rec").write_bytes(z1[:len(z1) - 520])                 # the last set short
    cat("ztwo.rec", "z1.rec", "z0.rec")       # a second file's sets after the first's
    for name in ("special-little", "char-little", "rec2nc-names-little", "dens16-big",
                 "hostile-labels-little", "zonl-big"):
        unhex(CLI_DATA / f"{name}.hex", d / f"{name}.rec")
    # Other kinds: a grid of two records and a "SPEC" record (complex), in
    # either byte order, with a text and a "FOUR" field among them.
    grid = [("GRID", 6, "PS", 1000, 3, 2, 7, [1.5, -2.0, 3.25, 0.1, 5.0, 6.0]),
            ("GRID", 12, "PS", 1000, 3, 2, 8, [7.0, 8.0, 9.0, 1e300, -0.0, 2.0 ** -30])]
    spectral = [("SPEC", 0, "VORT", 500, 2, 1, 0, [1.0, 0.0, 0.5, -0.25])]
    four = [("FOUR", 3, "U", 850, 2, 2, 0, [0.5 * i for i in range(8)])]
    write_records(d / "kinds.rec", grid + spectral + four)
    write_records(d / "kinds-big.rec", grid + spectral + four, big=True)
    # nc2four's records (with their grid record) of a field on 3 latitudes
    # north to south, 2 levels in Pa, 2 times 6 hours apart, and wavamp's
    # cross-sections of them, which carry no grid record.
    if (BIN / "nc2four").is_file():
        netCDF4 = pytest.importorskip("netCDF4")
        with netCDF4.Dataset(d / "grid.nc", "w") as nc:
            for name, units, values in (("time", "hours since 2000-01-01 00:00:00", [6, 12]),
                                        ("plev", "Pa", [85000, 50000]),
                                        ("lat", "degrees_north", [60, 0, -60]),
                                        ("lon", "degrees_east", [0, 90, 180, 270])):
                nc.createDimension(name, len(values))
                nc.createVariable(name, "f8", (name,)).units = units
                nc[name][:] = values
            t = nc.createVariable("t", "f8", ("time", "plev", "lat", "lon"))
            t[:] = 250 + np.arange(48).reshape(2, 2, 3, 4) % 5
        subprocess.run([BIN / "nc2four", d / "grid.nc", d / "fgrid.rec", "--var=t",
                        "--step-length=6h"], check=True, capture_output=True)
        w("fgrid.rec", "zgrid.rec")
    return {p.stem: p for p in d.glob("*.rec")}


OPTIONS = {
    "default": {},
    "double": {"double": True},
    "cf-time": {"time_units": "hours since 2000-01-01", "step_length": 6},
    "start-0.5": {"time_start": 0.5},
    "start-10": {"time_start": 10},
    "levels": {"lev_units": "hPa", "lat": "regular-ns", "units": "K"},
    "classic": {"format": "nc4c"},
    "one-variable": {"one_variable": True},
    "float": {"float32": True},
    "per-field": {"units": {"TEMP": "K"},
                  "attrs": {"TEMP": {"standard_name": "air_temperature", "note": "a b"}}},
    "per-variable": {"attrs": {"TEMP_zm": {"cell_methods": "lon: mean"}}},
}


# rec2nc's options named as the package's keywords.
KEYWORDS = {"float": "float32", "attr": "attrs"}


def keywords(text):
    """rec2nc's words with its options named as the package's keywords."""
    return re.sub(r"--([a-z-]+)", lambda m: KEYWORDS.get(m[1], m[1].replace("-", "_")), text)


def rec2nc_args(options):
    """rec2nc's command-line options for the package's keywords."""
    args = []
    for key, value in options.items():
        if key == "units" and isinstance(value, dict):
            args.append("--units=" + ",".join(f"{k}:{v}" for k, v in value.items()))
        elif key == "attrs":
            args += [f"--attr={field}:{name}={v}" for field, named in value.items()
                     for name, v in named.items()]
        elif key == "float32":
            args.append("--float")
        elif value is True:
            args.append("--" + key.replace("_", "-"))
        else:
            args.append(f"--{key.replace('_', '-')}={value}")
    return args


@pytest.fixture(scope="session")
def rec2nc(tmp_path_factory):
    """rec2nc(input, **options): its run (status, stderr) and its file (or None)."""
    d = tmp_path_factory.mktemp("nc")
    prog = tool("rec2nc")
    made = {}

    def convert(path, **options):
        key = (str(path), repr(sorted(options.items())))
        if key not in made:
            out = d / f"{len(made)}.nc"
            r = run(prog, "-z", "0", *rec2nc_args(options), path, out)
            made[key] = (r, out if out.exists() else None)
        return made[key]

    return convert
