"""Reading through engine="wavamp": lazily (bytes read, measured), arrays
that pickle without their values, the refusals and the read failures, a
file changed under an open dataset, and open_mfdataset over pieces."""
import os
import pickle
import shutil
import struct
import subprocess

import numpy as np
import pytest
import xarray as xr

import wavamp
from conftest import keywords, run, tool


def bytes_read():
    """What this process has read through system calls so far."""
    with open("/proc/self/io") as f:
        return int(next(line for line in f if line.startswith("rchar:")).split()[1])


@pytest.fixture(scope="module")
def long_file(tmp_path_factory):
    """1,000 sets of 2 levels, records of 32 KiB: a file of 65 MB."""
    path = tmp_path_factory.mktemp("long") / "long.rec"
    subprocess.run([tool("genfour"), path, "lm=32", "nlat=64", "nlev=2", "sets=1000"],
                   check=True, capture_output=True)
    return path


@pytest.fixture
def four(tmp_path):
    """A small "FOUR" file of 4 sets of 3 levels, each set 2,160 bytes."""
    path = tmp_path / "f.rec"
    subprocess.run([tool("genfour"), path, "lm=5", "nlat=8", "nlev=3", "sets=4"],
                   check=True, capture_output=True)
    return path


def test_one_set_reads_about_its_own_bytes(long_file):
    size = os.path.getsize(long_file)
    record = 4 + 64 + 4 + 4 + 32 * 64 * 2 * 8 + 4  # label and data records, framed
    before = bytes_read()
    ds = wavamp.open_dataset(long_file)
    opened = bytes_read()
    one = ds.TEMP_re.isel(time=500).values
    selected = bytes_read()
    assert one.shape == (2, 64, 32)
    # The open reads the labels (each with the unit layer's short read-ahead
    # of a few KiB) and the first record, which shows values in double; the
    # selection its set's two records, in one read, and nothing more (but
    # the read of /proc/self/io itself).
    assert opened - before < size / 5
    assert 2 * record <= selected - opened < 2 * record + 512
    with xr.open_dataset(long_file, engine="wavamp") as whole:
        np.testing.assert_array_equal(one, whole.TEMP_re.values[500])


def test_arrays_pickle_without_their_values(long_file):
    ds = wavamp.open_dataset(long_file)
    blob = pickle.dumps(ds)
    assert len(blob) < ds.nbytes / 100
    back = pickle.loads(blob)
    np.testing.assert_array_equal(back.TEMP_im.isel(time=[3, 999]).values,
                                  ds.TEMP_im.isel(time=[3, 999]).values)


@pytest.mark.parametrize("key", [
    dict(time=2), dict(time=slice(1, None, 2), lev=[2, 0]), dict(wave=3),
    dict(lat=slice(1, None, 3), time=[3, 3, 0]), dict(time=slice(5, 9)),
])
def test_selections_read_what_the_whole_holds(four, key):
    """Each part in turn, twice: the second part of a selection comes from
    the read of the first, then both are read again."""
    whole = wavamp.open_dataset(four).load()
    ds = wavamp.open_dataset(four)
    for name in ("TEMP_re", "TEMP_im", "TEMP_im", "TEMP_re", "TEMP_step"):
        np.testing.assert_array_equal(ds[name].isel({k: v for k, v in key.items()
                                                     if k in ds[name].dims}).values,
                                      whole[name].isel({k: v for k, v in key.items()
                                                        if k in ds[name].dims}).values)


@pytest.mark.parametrize("name, content, error, words", [
    ("missing.rec", None, FileNotFoundError, "No such file or directory"),
    ("", None, ValueError, "is a folder, not a record file"),
    ("empty.rec", b"", ValueError, "holds no record"),
    ("text.rec", b"not records\n" * 20, ValueError,
     "cannot be read as a record file (its first record fails: unit 1 (file "),
    ("classic.nc", b"CDF\x01" + bytes(60), ValueError, "is a netCDF file, not a record file"),
])
def test_foreign_files_refused_naming_file_and_cause(tmp_path, capfd, name, content, error, words):
    path = tmp_path / name
    if content is not None:
        path.write_bytes(content)
    with pytest.raises(error) as refused:
        xr.open_dataset(path, engine="wavamp")
    assert str(path) in str(refused.value) and words in str(refused.value)
    # Said once, in the exception: nothing on the interpreter's streams.
    assert capfd.readouterr() == ("", "")


def test_netcdf_file_refused(tmp_path, capfd, four):
    # rec2nc's own output given back in the record file's place.
    nc = tmp_path / "f.nc"
    run(tool("rec2nc"), four, nc)
    capfd.readouterr()
    with pytest.raises(ValueError) as refused:
        wavamp.open_dataset(nc)
    assert str(refused.value) == f"{nc}: is a netCDF-4 or HDF5 file, not a record file"
    assert capfd.readouterr() == ("", "")


TIME = dict(time_units="hours since 2000-01-01", step_length=6)


@pytest.mark.parametrize("options, error, words, peer", [
    (dict(byteorder="big"), ValueError,
     "fits little-endian, not big-endian as byteorder='big' says: drop it", False),
    (dict(byteorder="middle"), ValueError, "byteorder='middle': big or little", False),
    (dict(lat="north"), ValueError, "lat='north': gauss, gauss-ns, regular, regular-ns, "
     "regular-poles, regular-poles-ns or index", True),
    (dict(lat=3), TypeError, "lat=3: a str: gauss, gauss-ns", False),
    (dict(lev_positive="sideways"), ValueError, "lev_positive='sideways': up or down", True),
    (dict(time_units="hours", step_length=6), ValueError,
     "time_units='hours': UNITS since DATE", True),
    (dict(time_units="hours since 2000-01-01"), ValueError,
     "time_units and step_length go together", True),
    (dict(time_units="days since 2000-01-01", step_length=0), ValueError,
     "step_length=0: a number above 0 (time units per step)", True),
    (dict(time_units="days since 2000-01-01", step_length="6"), TypeError,
     "step_length='6': a number above 0", False),
    (dict(time_start=float("nan")), ValueError, "time_start=nan: a number", True),
    (dict(calendar="noleap"), ValueError, "calendar needs time_units and step_length", True),
    (dict(TIME, calendar="gregorain"), ValueError, "calendar='gregorain': standard, gregorian, "
     "proleptic_gregorian, noleap, 365_day, all_leap, 366_day, 360_day, julian or none", True),
    (dict(format="nc3"), ValueError, "format='nc3': nc4 or nc4c", True),
    (dict(float32=True, double=True), ValueError, "float32 and double exclude each other", True),
    (dict(attrs={"TEMP": {"_FillValue": "0"}}), ValueError, "attrs['TEMP']: \"_FillValue\" is "
     "no attribute name that can be given (letters, digits and _, not _FillValue)", True),
    (dict(attrs={"TEMP": {"n\u00e9": "x"}}), ValueError,
     "\"n\u00e9\" is no attribute name that can be given", True),
    (dict(attrs={"TEMP": "air_temperature"}), TypeError,
     "attrs['TEMP']='air_temperature': a mapping of attribute names to values", False),
    (dict(units={"TMP": "K"}), ValueError, "holds no field TMP", True),
    (dict(steps_from=""), ValueError, "steps_from='': an empty file name", True),
    (dict(time_unit="hours since 2000-01-01"), TypeError,
     "unknown option 'time_unit' of engine 'wavamp': did you mean time_units=?", False),
    (dict(float=True), TypeError, "did you mean float32=?", False),
])
def test_options_refused_as_rec2nc_refuses_them(four, tmp_path, capfd, options, error, words,
                                                peer):
    """The slips of a keyword: its type, what is wrong and what will do; where
    rec2nc has the option, the same words as its refusal of it."""
    from conftest import rec2nc_args

    with pytest.raises(error) as refused:
        xr.open_dataset(four, engine="wavamp", **options)
    assert words in str(refused.value)
    assert capfd.readouterr() == ("", "")
    if peer:
        r = run(tool("rec2nc"), *rec2nc_args(options), four, tmp_path / "out.nc")
        said = keywords(r.stderr.splitlines()[0])
        assert r.returncode == 2 and not (tmp_path / "out.nc").exists()
        assert words.split(": ", 1)[-1] in said, said


def test_steps_from_a_file_of_no_zonl_field(four, capfd):
    """Steps given a "FOUR" file: rec2nc's refusal, with the keyword."""
    with pytest.raises(ValueError) as refused:
        wavamp.open_dataset(four, steps_from=four)
    assert str(refused.value) == (f'{four} holds no "ZONL" field: steps_from has nothing to '
                                  "time")
    assert capfd.readouterr() == ("", "")


def test_options_taken_as_rec2nc_takes_them(four, capfd):
    """A level unit spelt as rec2nc spells it, and its note on another unit."""
    assert wavamp.open_dataset(four, lev_units="hpa").lev.attrs["units"] == "hPa"
    with pytest.warns(wavamp.RecordWarning) as told:
        ds = wavamp.open_dataset(four, lev_units="furlong")
    assert ds.lev.attrs["units"] == "furlong"
    assert [str(w.message) for w in told] == [
        "lev_units='furlong': not a pressure unit; lev is a level in furlong, not air_pressure"]
    assert capfd.readouterr() == ("", "")


# Damage to the file's 16th record (set 2, level 2, at byte 5040: a label
# record of 72 bytes framed, then the data record), a fault of the disk
# with the file's size and times kept: where, the bytes put there, and the
# words of the library's reader.
DAMAGE = {
    "label-closing-length": (68, b"\x41\x00\x00\x00",
                             "record 15 at byte offset 5040: trailing length field 65 differs "
                             "from the leading one 64"),
    "label-level": (4 + 24, b"\x07", "the label there is no longer the one the file was "
                                      "opened with: open it again"),
    "data-leading-length": (72, b"\x88\x02\x00\x00",
                            "record 16 at byte offset 5112: trailing length field"),
    "data-closing-length": (72 + 4 + 640, b"\x99\x99\x00\x00",
                            "record 16 at byte offset 5112: trailing length field 39321 differs "
                            "from the leading one 640"),
}


@pytest.mark.parametrize("whole", [False, True], ids=["one-set", "load"])
@pytest.mark.parametrize("damage", list(DAMAGE))
def test_damaged_record_names_file_record_and_offset(four, capfd, damage, whole):
    ds = wavamp.open_dataset(four)
    at, new, words = DAMAGE[damage]
    stat = os.stat(four)
    data = bytearray(four.read_bytes())
    data[7 * 720 + at:7 * 720 + at + len(new)] = new
    four.write_bytes(bytes(data))
    os.utime(four, ns=(stat.st_atime_ns, stat.st_mtime_ns))
    np.testing.assert_array_equal(ds.TEMP_re.isel(time=0).shape, (3, 8, 5))
    with pytest.raises(OSError) as failed:
        ds.load() if whole else ds.TEMP_re.isel(time=2).values
    text = str(failed.value)
    assert str(four) in text and "record 8 (FOUR" in text and "byte offset 5040" in text
    assert words in text and capfd.readouterr() == ("", "")


def frames(record, big, pieces=None):
    """One record's bytes framed by its 4-byte lengths, or in pieces of the
    given sizes (a leading length below 0: another piece follows; a closing
    one below 0: one came before)."""
    e = ">" if big else "<"
    pieces = pieces or [len(record)]
    out, at = bytearray(), 0
    for i, n in enumerate(pieces):
        lead = n if i == len(pieces) - 1 else -n
        out += struct.pack(e + "i", lead) + record[at:at + n] + struct.pack(e + "i", -n if i else n)
        at += n
    return bytes(out)


@pytest.mark.parametrize("big", [False, True], ids=["little", "big"])
def test_records_framed_any_way_the_library_reads_are_read(tmp_path, big):
    """A label record longer than its 8 words (what follows it lies off the
    words of the read), a data record in two pieces: the values as written."""
    e = ">" if big else "<"
    word = lambda text: text.ljust(8).encode()[::1 if big else -1]
    path, data, values = tmp_path / "odd.rec", bytearray(), []
    for step in range(6):
        v = np.arange(6) * 0.1 + step
        values.append(v.reshape(2, 3))
        label = word("GRID") + struct.pack(e + "q", step) + word("PS") + struct.pack(
            e + "5q", 1000, 3, 2, 0, 1)
        data += frames(label + (b"\0" * 4 if step == 1 else b""), big)
        data += frames(v.astype(e + "f8").tobytes(), big, [20, 28] if step == 3 else None)
    path.write_bytes(bytes(data))
    ds = wavamp.open_dataset(path)
    np.testing.assert_array_equal(ds.GRID_PS.values, np.array(values))
    np.testing.assert_array_equal(ds.GRID_PS.isel(GRID_PS_record=[4, 3, 1]).values,
                                  np.array(values)[[4, 3, 1]])


@pytest.mark.parametrize("change", ["shorter", "replaced", "removed"])
def test_changed_file_detected_at_the_read(tmp_path, four, change):
    ds = wavamp.open_dataset(four)
    if change == "shorter":
        os.truncate(four, 3000)
    elif change == "replaced":
        other = tmp_path / "other.rec"
        shutil.copy(four, other)
        os.replace(other, four)
    else:
        os.remove(four)
    with pytest.raises(OSError) as failed:
        ds.TEMP_im.values
    assert str(four) in str(failed.value)
    if change != "removed":
        assert "changed after it was opened" in str(failed.value)


def test_open_mfdataset_joins_pieces_as_the_whole(tmp_path, four):
    """FOUR pieces by their steps; ZONL pieces by time_start."""
    pytest.importorskip("dask")
    data = four.read_bytes()
    half = len(data) // 2
    pieces = [tmp_path / "a.rec", tmp_path / "b.rec"]
    pieces[0].write_bytes(data[:half])
    pieces[1].write_bytes(data[half:])
    whole = wavamp.open_dataset(four).load()
    with xr.open_mfdataset(pieces, engine="wavamp", parallel=True, data_vars="minimal") as joined:
        xr.testing.assert_equal(joined.load(), whole)
    zonl = []
    for p in [four] + pieces:
        z = p.with_suffix(".zonl")
        subprocess.run([tool("wavamp"), p, z], check=True, capture_output=True, cwd=tmp_path)
        zonl.append(z)
    joined = xr.combine_by_coords([wavamp.open_dataset(z, time_start=2 * k, chunks={})
                                   for k, z in enumerate(zonl[1:])],
                                  data_vars="minimal", combine_attrs="drop_conflicts")
    xr.testing.assert_equal(joined.load(), wavamp.open_dataset(zonl[0]).load())


def test_installed_package_found_by_its_entry_point(tmp_path):
    """cmake --install puts the package and its dist-info under the prefix:
    with that folder on the Python path, xarray finds engine="wavamp"."""
    build, cmake = os.environ.get("WAVAMP_BUILD"), os.environ.get("CMAKE")
    if not build or not cmake:
        pytest.skip("WAVAMP_BUILD and CMAKE name the build (CTest sets them)")
    subprocess.run([cmake, "--install", build, "--prefix", tmp_path], check=True,
                   capture_output=True)
    site = next(tmp_path.glob("lib/python3*/site-packages"))
    sample = tmp_path / "four.rec"
    subprocess.run([tool("genfour"), sample], check=True, capture_output=True)
    script = ("import xarray as xr, wavamp; assert 'wavamp' in xr.backends.list_engines(); "
              "ds = xr.open_dataset('%s', engine='wavamp'); print(wavamp.__file__, "
              "float(ds.TEMP_re[1, 0, 2, 3]))" % sample)
    env = dict(os.environ, PYTHONPATH=str(site))
    r = subprocess.run([os.sys.executable, "-c", script], capture_output=True, text=True,
                       env=env, cwd=tmp_path)
    assert r.returncode == 0, r.stderr
    assert r.stdout.startswith(str(site))
