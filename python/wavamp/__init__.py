"""Record files of the wavamp family as xarray datasets.

``xr.open_dataset("four.rec", engine="wavamp")`` opens a record file lazily
as the dataset that ``xr.open_dataset`` gives of rec2nc's netCDF file of it,
and ``xr.open_mfdataset(paths, engine="wavamp", parallel=True)`` joins
pieces with dask. :func:`open_dataset` is the same call without xarray's
engine lookup. docs/python.md has the whole guide.
"""

from __future__ import annotations

import os
from typing import Any

import xarray as xr

from ._wavamp import __version__
from .backend import RecordArray, RecordDataStore, RecordWarning, WavampBackendEntrypoint

__all__ = ["open_dataset", "RecordArray", "RecordDataStore", "RecordWarning",
           "WavampBackendEntrypoint", "__version__"]


def open_dataset(path: str | os.PathLike, **kwargs: Any) -> xr.Dataset:
    """Open a record file as an xarray dataset, lazily.

    Parameters
    ----------
    path
        The record file.
    byteorder : {"big", "little"}, optional
        The file's byte order; by default the one its first length field
        fits (or GFORTRAN_CONVERT_UNIT's, where it is set), as rec2nc's
        ``-b`` and ``-l``.
    lat : str, default "gauss"
        The latitudes of the rows: "gauss", "gauss-ns", "regular",
        "regular-ns" or "index" (rec2nc's ``--lat``).
    lev_units, lev_positive : str, optional
        The units and direction of ``lev``.
    units : str or dict, optional
        The units of the data variables, or of each field's by its name
        (``{"TEMP": "K", "U": "m s-1"}``, rec2nc's ``--units=TEMP:K,U:m s-1``).
    attrs : dict, optional
        Attributes of a field's variables (or of one variable, by its
        name): ``{"TEMP": {"standard_name": "air_temperature"}}``, rec2nc's
        ``--attr=TEMP:standard_name=air_temperature``.
    steps_from : str, optional
        The "FOUR" file the "ZONL" file was made from: the ZONL sets are
        timed by its steps (rec2nc's ``--steps-from``), the way to join
        ZONL pieces of a run; its grid record (nc2four's) gives the
        latitudes, levels and CF time where the file has none of its own.
    one_variable : bool, default False
        A "ZONL" field as one variable NAME in place of NAME_zm (the zonal
        mean) and NAME_amp (rec2nc's ``--one-variable``).
    float32 : bool, default False
        32-bit reals for fields of packed records (rec2nc's ``--float``).
    time_units : str, optional
        A CF time ("hours since 1979-01-01 00:00:00"), with ``step_length``.
    step_length : float, optional
        Time units per model step ("FOUR") or per set ("ZONL").
    time_start : float, default 0
        The time of step or set 0; without ``time_units``, added to every
        step or set index (give each piece of a run its first set).
    calendar : str, optional
        The CF calendar of the time (default "standard").
    double : bool, default False
        Every data variable as float64, even where every value is a 32-bit
        real (and then nothing but the labels is read at the open).
    format : {"nc4", "nc4c"}, default "nc4"
        The types of rec2nc's ``-f``: with "nc4c" (netCDF-4 classic model)
        integer coordinates and label words are int32 (float64 where a
        value does not fit).
    **kwargs
        xarray's own (``chunks``, ``decode_times``, ``drop_variables``, ...).

    Returns
    -------
    xarray.Dataset
    """
    return xr.open_dataset(path, engine=WavampBackendEntrypoint, **kwargs)
