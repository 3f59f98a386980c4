"""The xarray backend of record files: ``xr.open_dataset(path, engine="wavamp")``.

Opening scans the file's labels once (the C++ module ``_wavamp``, through the
library's reader): the dimensions, coordinates, attributes and label words
come from that scan, and each data variable is a lazy array that knows which
record fills each of its cells and where that record lies in the file.
Indexing one reads and unpacks only the records the selection needs. The
arrays pickle as the file's path, its identity and its records' offsets
and labels, never values, so dask sends them to other processes.
"""

from __future__ import annotations

import os
import threading
import warnings
from typing import Any, Iterable, Mapping

import numpy as np
import xarray as xr
from xarray.backends import BackendArray, BackendEntrypoint
from xarray.backends.common import AbstractDataStore
from xarray.backends.store import StoreBackendEntrypoint
from xarray.core import indexing
from xarray.core.utils import FrozenDict

from . import _wavamp

CALENDARS = ("standard", "gregorian", "proleptic_gregorian", "noleap", "365_day",
             "all_leap", "366_day", "360_day", "julian", "none")


# Attributes besides _FillValue that xarray's decoding acts on: a variable
# that has one is left for xarray to mask.
DECODED = {"missing_value", "scale_factor", "add_offset", "_Unsigned"}


class RecordWarning(UserWarning):
    """A record left out, refused or missing, as rec2nc names it."""


def _outer(array: np.ndarray, key: tuple) -> np.ndarray:
    """``array`` indexed by an outer key (integers, slices, 1-D integer arrays)."""
    if not key:
        return array
    index, kept = [], []
    for axis, k in enumerate(key):
        if isinstance(k, slice):
            index.append(np.arange(array.shape[axis])[k])
            kept.append(True)
        elif np.ndim(k) == 0:
            index.append(np.array([int(k)]))
            kept.append(False)
        else:
            index.append(np.asarray(k, dtype=np.intp))
            kept.append(True)
    out = array[np.ix_(*index)]
    return out.reshape([n for n, keep in zip(out.shape, kept) if keep])


def _whole(key: tuple) -> bool:
    """Whether an outer key takes the whole of each of its dimensions."""
    return all(isinstance(k, slice) and k == slice(None) for k in key)


def _key_id(key: tuple) -> tuple:
    """A hashable stand-in for an outer key."""
    return tuple((k.start, k.stop, k.step) if isinstance(k, slice)
                 else int(k) if np.ndim(k) == 0 else (np.asarray(k).tobytes(),) for k in key)


class PartPair:
    """The real and imaginary parts of complex records, read together.

    Both parts of a selection come from the same records: a read of one
    part unpacks each record once for both, and keeps the other part's
    values until that part asks for the same selection (as ``ds.load()`` and
    ``ds.compute()`` do next) or another read replaces them. Pickled, a
    pair keeps only the types and fills of its parts.
    """

    def __init__(self, dtypes: dict, fills: dict, masked: dict | None = None) -> None:
        self.dtypes = dtypes
        self.fills = fills
        self.masked = {} if masked is None else masked
        self._lock = threading.Lock()
        self._kept = None

    def __getstate__(self) -> dict:
        return {"dtypes": self.dtypes, "fills": self.fills, "masked": self.masked}

    def __setstate__(self, state: dict) -> None:
        self.__init__(state["dtypes"], state["fills"], state.get("masked"))

    def take(self, part: int, key: tuple) -> np.ndarray | None:
        with self._lock:
            if self._kept is not None and self._kept[:2] == (part, _key_id(key)):
                values, self._kept = self._kept[2], None
                return values
            return None

    def keep(self, part: int, key: tuple, values: np.ndarray) -> None:
        with self._lock:
            self._kept = (part, _key_id(key), values)


class Records:
    """Where the records of a file lie and what their labels said, as scanned.

    ``offsets`` and ``steps`` hold each record's byte offset and label
    word 2; the rest of its label is row ``label_of`` of ``label_table``
    (the distinct labels with word 2 zero): about 20 bytes a record.
    """

    def __init__(self, offsets: np.ndarray, steps: np.ndarray, label_of: np.ndarray,
                 label_table: np.ndarray) -> None:
        self.offsets = offsets
        self.steps = steps
        self.label_of = label_of
        self.label_table = label_table


class RecordArray(BackendArray):
    """The values of one variable, read from its records when indexed.

    Parameters
    ----------
    path, big, identity
        The file, its byte order and what it was when scanned (device,
        inode, size, modification time): a file changed since is refused
        at the read.
    cells
        For each cell of the leading dimensions, the index of its record in
        the file (-1: no record, the fill).
    records
        The file's records (:class:`Records`): their offsets and labels.
    part
        0: every value of a record; 1 and 2: its real and imaginary parts.
    record_values
        The values one record holds.
    shape, dtype, fill
        The variable's.
    pair
        For a part of complex records, what it shares with the other part.
    masked
        Values equal to the fill, and cells without a record, read as NaN:
        the mask xarray would put over the values, made as they are written
        (no second pass, no second array).
    """

    def __init__(self, path: str, big: bool, identity: tuple, cells: np.ndarray,
                 records: Records, part: int, record_values: int, shape: tuple, dtype: str,
                 fill: float, pair: PartPair | None = None, masked: bool = False) -> None:
        self.path = path
        self.big = big
        self.identity = tuple(identity)
        self.cells = cells
        self.records = records
        self.part = part
        self.record_values = record_values
        self.shape = tuple(shape)
        self.dtype = np.dtype(dtype)
        self.fill = fill
        self.pair = pair
        self.masked = masked

    def __getitem__(self, key: indexing.ExplicitIndexer) -> np.ndarray:
        return indexing.explicit_indexing_adapter(
            key, self.shape, indexing.IndexingSupport.OUTER, self._read)

    def _read(self, key: tuple) -> np.ndarray:
        if self.pair is not None:
            kept = self.pair.take(self.part, key)
            if kept is not None:
                return kept
        lead = len(self.cells.shape)
        head = key[:lead]
        # The whole of the leading dimensions (as a load asks) is the cells
        # as they are; anything else their selection.
        cells = self.cells if _whole(head) else _outer(self.cells, head)
        width = self.record_values // 2 if self.part else self.record_values
        parts = [self.part] if self.pair is None else [self.part, 3 - self.part]
        outs, targets = [], []
        for part in parts:
            dtype, fill, masked = ((self.dtype, self.fill, self.masked) if part == self.part
                                   else (self.pair.dtypes[part], self.pair.fills[part],
                                         self.pair.masked.get(part, False)))
            out = np.empty((cells.size, width), dtype=dtype)
            outs.append(out)
            targets.append((out, part, fill, masked))
        # The library writes each record's values into its row of each
        # part's array (a record wanted twice is read twice), the rows
        # without a record the fill, made NaN where the variable is masked.
        records = self.records
        _wavamp.read(targets, cells.reshape(-1), self.path, self.big, self.identity,
                     records.offsets, records.steps, records.label_of, records.label_table,
                     self.record_values)
        rest = key[lead:]
        whole = _whole(rest)
        for k, out in enumerate(outs):
            out = out.reshape(cells.shape + self.shape[lead:])
            outs[k] = out if whole else _outer(out, (slice(None),) * cells.ndim + rest)
        if self.pair is not None:
            self.pair.keep(parts[1], key, outs[1])
        return outs[0]


def _settings(path: str, byteorder: str | None, lat: str, lev_units: str | None,
              lev_positive: str | None, units: str | Mapping[str, str] | None,
              time_units: str | None, step_length: float | None, time_start: float,
              calendar: str | None, double: bool, format: str, float32: bool,
              one_variable: bool, attrs: Mapping[str, Mapping[str, str]] | None,
              steps_from: str | os.PathLike | None) -> dict:
    """rec2nc's options, checked as rec2nc checks them."""
    field_units = {}
    if isinstance(units, Mapping):
        field_units, units = {str(k): str(v) for k, v in units.items()}, None
    triples = []
    for field, named in (attrs or {}).items():
        for name, value in named.items():
            if not name.isidentifier() or name == "_FillValue":
                raise ValueError(f"attrs: {name!r} is no attribute name that can be given "
                                 "(letters, digits and _, not _FillValue)")
            triples.append((str(field), name, str(value)))
    if lev_positive not in (None, "up", "down"):
        raise ValueError(f"lev_positive={lev_positive!r}: up or down")
    if time_units is not None and " since " not in time_units:
        raise ValueError(f"time_units={time_units!r}: UNITS since DATE "
                         '("hours since 1979-01-01 00:00:00")')
    if step_length is not None and not step_length > 0:
        raise ValueError(f"step_length={step_length!r}: a number above 0 (time units per step)")
    if (time_units is None) != (step_length is None):
        raise ValueError("time_units and step_length go together")
    if calendar is not None and time_units is None:
        raise ValueError("calendar needs time_units and step_length")
    if calendar is not None and calendar not in CALENDARS:
        raise ValueError(f"calendar={calendar!r}: " + ", ".join(CALENDARS[:-1])
                         + " or " + CALENDARS[-1])
    if not np.isfinite(time_start):
        raise ValueError(f"time_start={time_start!r}: a number")
    return dict(byteorder=byteorder, lat=lat, lev_units=lev_units or "",
                lev_positive=lev_positive or "", units=units or "",
                time_units=time_units or "",
                step_length=1.0 if step_length is None else float(step_length),
                time_start=float(time_start), calendar=calendar or "", double=bool(double),
                format=format, float32=bool(float32), one_variable=bool(one_variable),
                field_units=field_units, attrs=triples,
                steps_from=os.fspath(steps_from) if steps_from is not None else "")


class RecordDataStore(AbstractDataStore):
    """The scan of one record file as xarray's data store.

    Parameters
    ----------
    path
        The record file.
    **options
        rec2nc's options (see :func:`wavamp.open_dataset`).
    """

    def __init__(self, path: str | os.PathLike, mask: bool = False, **options: Any) -> None:
        self.path = os.fspath(path)
        self._mask = mask
        scan = _wavamp.open(self.path, **_settings(self.path, **options))
        self._scan = scan
        self._dims = {name: size for name, size, _ in scan["dims"]}
        self._unlimited = {name for name, _, unlimited in scan["dims"] if unlimited}
        self._attrs = scan["attrs"]
        self._pairs: dict[int, PartPair] = {}
        self._records = Records(scan["offsets"], scan["steps"], scan["label_of"],
                                scan["label_table"])
        self._variables = {entry["name"]: self._variable(entry) for entry in scan["variables"]}
        for problem in scan["problems"]:
            warnings.warn(f"{self.path}: {problem}", RecordWarning, stacklevel=5)
        if scan["placed"] == 0:
            # rec2nc writes no file of nothing; here no dataset of nothing.
            raise ValueError(f"{self.path}: holds no record" if scan["records"] == 0
                             else f"{self.path}: holds no record that can be written")

    def _variable(self, entry: dict) -> xr.Variable:
        # A numeric attribute of one value is a scalar, as netCDF's clients give it.
        attrs = {k: (v[0] if isinstance(v, np.ndarray) and v.size == 1 else v)
                 for k, v in entry["attrs"].items()}
        if "cells" not in entry:
            return xr.Variable(entry["dims"], entry["data"], attrs)
        cells = entry["cells"]
        # Masked here, as the values are read, rather than by xarray after
        # (a second pass over every value and a second array of them): the
        # fill leaves the attributes for the encoding, as xarray's mask moves
        # it. Only where the fill is the one attribute xarray would decode.
        encoding = {}
        masked = (self._mask and "_FillValue" in attrs and not np.isnan(attrs["_FillValue"])
                  and not DECODED.intersection(attrs))
        if masked:
            encoding["_FillValue"] = attrs.pop("_FillValue")
        pair = None
        if entry["part"]:
            # The two parts of one field: the same records, read together.
            pair = self._pairs.setdefault(entry["field"], PartPair({}, {}))
            pair.dtypes[entry["part"]] = np.dtype(entry["dtype"])
            pair.fills[entry["part"]] = entry["fill"]
            pair.masked[entry["part"]] = masked
        array = RecordArray(self.path, self._scan["big"], self._scan["identity"], cells,
                            self._records, entry["part"], entry["record_values"],
                            entry["shape"], entry["dtype"], entry["fill"], pair, masked)
        return xr.Variable(entry["dims"], indexing.LazilyIndexedArray(array), attrs, encoding)

    def get_variables(self) -> Mapping[str, xr.Variable]:
        return FrozenDict(self._variables)

    def get_attrs(self) -> Mapping[str, Any]:
        return FrozenDict(self._attrs)

    def get_dimensions(self) -> Mapping[str, int]:
        return FrozenDict(self._dims)

    def get_encoding(self) -> dict:
        return {"unlimited_dims": set(self._unlimited)}

    def close(self) -> None:
        # Nothing stays open: each read opens the file and lets it go.
        pass


class WavampBackendEntrypoint(BackendEntrypoint):
    """``engine="wavamp"``: record files of the wavamp family, lazily."""

    description = "Record files of the wavamp family (FOUR, ZONL and other records)"
    url = "https://wavamp.invalid/docs/python.md"
    open_dataset_parameters = (
        "filename_or_obj", "drop_variables", "mask_and_scale", "decode_times",
        "decode_timedelta", "use_cftime", "concat_characters", "decode_coords",
        "byteorder", "lat", "lev_units", "lev_positive", "units", "time_units",
        "step_length", "time_start", "calendar", "double", "format", "float32",
        "one_variable", "attrs", "steps_from")

    def open_dataset(self, filename_or_obj: str | os.PathLike, *,
                     drop_variables: str | Iterable[str] | None = None,
                     mask_and_scale: bool = True, decode_times: bool = True,
                     decode_timedelta: bool | None = None, use_cftime: bool | None = None,
                     concat_characters: bool = True, decode_coords: bool | str = True,
                     byteorder: str | None = None, lat: str = "gauss",
                     lev_units: str | None = None, lev_positive: str | None = None,
                     units: str | None = None, time_units: str | None = None,
                     step_length: float | None = None, time_start: float = 0.0,
                     calendar: str | None = None, double: bool = False,
                     format: str = "nc4", float32: bool = False, one_variable: bool = False,
                     attrs: Mapping[str, Mapping[str, str]] | None = None,
                     steps_from: str | os.PathLike | None = None) -> xr.Dataset:
        store = RecordDataStore(filename_or_obj, mask=bool(mask_and_scale), byteorder=byteorder,
                                lat=lat,
                                lev_units=lev_units, lev_positive=lev_positive, units=units,
                                time_units=time_units, step_length=step_length,
                                time_start=time_start, calendar=calendar, double=double,
                                format=format, float32=float32, one_variable=one_variable,
                                attrs=attrs, steps_from=steps_from)
        return StoreBackendEntrypoint().open_dataset(
            store, mask_and_scale=mask_and_scale, decode_times=decode_times,
            concat_characters=concat_characters, decode_coords=decode_coords,
            drop_variables=drop_variables, use_cftime=use_cftime,
            decode_timedelta=decode_timedelta)

    def guess_can_open(self, filename_or_obj: Any) -> bool:
        try:
            return os.fspath(filename_or_obj).endswith(".rec")
        except TypeError:
            return False
