"""The dataset of engine="wavamp" against xarray's of rec2nc's file: for
every input of the table and every set of options, the same variables,
dimensions, coordinates, dtypes and attributes (but history), the values
bit for bit, the same problems named (as warnings) and the same refusals."""
import warnings

import numpy as np
import pytest
import xarray as xr

from conftest import OPTIONS, keywords

INPUTS = ["f0", "f1", "f2", "z0", "z1", "z2", "big", "one", "zone", "t63", "zt63", "lev40",
          "zlev40", "mixed", "zmixed", "cut", "zshort", "ztwo", "special-little", "char-little",
          "rec2nc-names-little", "dens16-big", "hostile-labels-little", "zonl-big", "kinds",
          "kinds-big"]


def bits(a):
    """The values' bytes, so that -0.0 differs from 0.0 and NaNs by their payload."""
    return np.ascontiguousarray(a).view(np.uint8)


@pytest.mark.parametrize("options", OPTIONS, ids=list(OPTIONS))
@pytest.mark.parametrize("name", INPUTS)
def test_same_dataset_as_rec2nc(inputs, rec2nc, name, options):
    compare(inputs[name], OPTIONS[options], rec2nc)


@pytest.mark.parametrize("zonl, four", [("z1", "f1"), ("zone", "one"), ("z1", "one"),
                                        ("f1", "f1")])
def test_steps_from_the_four_file(inputs, rec2nc, zonl, four):
    """ZONL sets timed by the FOUR file they were made from, or refused as
    rec2nc refuses a file that does not belong."""
    compare(inputs[zonl], {"steps_from": inputs[four], "time_units": "hours since 2000-01-01",
                           "step_length": 6}, rec2nc)


@pytest.mark.parametrize("options", [{}, {"time_units": "days since 2000-01-01",
                                          "step_length": 0.25, "lev_units": "hPa"},
                                     {"lat": "regular"}])
@pytest.mark.parametrize("steps_from", [True, False], ids=["zgrid", "fgrid"])
def test_steps_from_a_four_file_with_a_grid_record(inputs, rec2nc, options, steps_from):
    """The grid record of nc2four's file gives its own fields, and the
    cross-sections made from it, their latitudes, levels and CF time, as
    rec2nc takes them (the options before the record; lat of no effect
    said as rec2nc says it)."""
    if "zgrid" not in inputs:
        pytest.skip("nc2four was not built")
    if steps_from:
        compare(inputs["zgrid"], {"steps_from": inputs["fgrid"], **options}, rec2nc)
    else:
        compare(inputs["fgrid"], options, rec2nc)


def test_steps_from_the_netcdf_file_nc2four_read(inputs, rec2nc):
    """The gridded file given in place of nc2four's records: named a netCDF
    file in rec2nc's words (the keyword and its value as Python shows them),
    not by the record reader's report on its first bytes."""
    import wavamp

    if "zgrid" not in inputs:
        pytest.skip("nc2four was not built")
    nc = inputs["fgrid"].with_name("grid.nc")
    run, out = rec2nc(inputs["zgrid"], steps_from=nc)
    assert out is None and run.returncode == 2
    said = keywords(run.stderr.splitlines()[0][len("rec2nc: "):])
    with pytest.raises(ValueError) as refused:
        wavamp.open_dataset(inputs["zgrid"], steps_from=str(nc))
    assert str(refused.value) == said.replace(f"steps_from={nc}", f"steps_from={str(nc)!r}")
    assert "a netCDF file" in str(refused.value)


@pytest.mark.parametrize("name", ["cut", "zshort", "special-little", "mixed"])
@pytest.mark.parametrize("mask_and_scale", [True, False])
def test_fill_as_the_netcdf4_engine_decodes_it(inputs, rec2nc, name, mask_and_scale):
    """The package masks the fill as it reads: with xarray's masking or
    without, the same values and the fill in the same place (encoding or
    attributes) as the netCDF4 engine gives."""
    compare(inputs[name], {}, rec2nc, mask_and_scale=mask_and_scale)


def compare(path, kw, rec2nc, **decode):
    import wavamp

    run, nc = rec2nc(path, **kw)
    said = [line[len("rec2nc: "):] for line in run.stderr.splitlines()
            if line.startswith("rec2nc: ")]
    if nc is None:
        # Refused, or nothing to write: the same words from the file's name
        # on (rec2nc's advice on its own output left out, its "reported
        # above" given in full).
        with pytest.raises((ValueError, OSError)) as refused:
            wavamp.open_dataset(path, **kw)
        words = said[-1].split("; nothing written")[0].split("reported above")[0]
        words = words[words.find(str(path)):] if str(path) in words else words
        words = words.replace("--steps-from", "steps_from")  # the option's name here
        assert words in str(refused.value)
        return
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        ours = wavamp.open_dataset(path, **kw, **decode)
    # rec2nc's lines as warnings: the library's reports (they name the
    # file) and rec2nc's own, with the file's name first.
    shown = [f"{path}: {keywords(line[len('rec2nc: '):])}" if line.startswith("rec2nc: ")
             else line[len("UNITIO: "):] for line in run.stderr.splitlines()
             if line.startswith(("rec2nc: ", "UNITIO: "))]
    assert [str(w.message) for w in caught] == shown
    with xr.open_dataset(nc, **decode) as theirs:
        theirs.attrs.pop("history")
        ours, theirs = ours.load(), theirs.load()
        xr.testing.assert_identical(ours, theirs)
        assert list(ours.variables) == list(theirs.variables)
        for v in theirs.variables:
            assert ours[v].dtype == theirs[v].dtype, v
            for key in "dtype", "_FillValue":
                assert ours[v].encoding.get(key) == theirs[v].encoding.get(key), (v, key)
            if ours[v].dtype.kind in "fi":
                assert bits(ours[v].values).tobytes() == bits(theirs[v].values).tobytes(), v
