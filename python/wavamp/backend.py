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

import difflib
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


def _settings(byteorder: str | None = None,
              units: str | Mapping[str, str] | None = None,
              attrs: Mapping[str, Mapping[str, str]] | None = None,
              steps_from: str | os.PathLike | None = None, **options: Any) -> dict:
    """rec2nc's options for the module, which checks them as rec2nc checks
    its own: here only what Python gives in its own forms (the units of each
    field as a mapping, the attributes as mappings, a path-like steps_from)."""
    field_units = {}
    if isinstance(units, Mapping):
        field_units, units = {str(k): str(v) for k, v in units.items()}, None
    triples = []
    if attrs is not None and not isinstance(attrs, Mapping):
        raise TypeError(f"attrs={attrs!r}: a mapping of each field's attributes "
                        '({"TEMP": {"standard_name": "air_temperature"}})')
    for field, named in (attrs or {}).items():
        if not isinstance(named, Mapping):
            raise TypeError(f"attrs[{field!r}]={named!r}: a mapping of attribute names to "
                            'values ({"standard_name": "air_temperature"})')
        triples += [(str(field), str(name), str(value)) for name, value in named.items()]
    options.update(units=units,
                   steps_from=os.fspath(steps_from) if steps_from is not None else None)
    return dict(options={k: v for k, v in options.items() if v is not None},
                byteorder=byteorder, field_units=field_units, attrs=triples)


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
        scan = _wavamp.open(self.path, **_settings(**options))
        for note in scan["notes"]:
            warnings.warn(note, RecordWarning, stacklevel=5)
        self._scan = scan
        self._dims = {name: size for name, size, _ in scan["dims"]}
        self._unlimited = {name for name, _, unlimited in scan["dims"] if unlimited}
        self._attrs = scan["attrs"]
        self._pairs: dict[int, PartPair] = {}
        self._records = Records(scan["offsets"], scan["steps"], scan["label_of"],
                                scan["label_table"])
        self._variables = {entry["name"]: self._variable(entry) for entry in scan["variables"]}
        # The library's reports of what it could not read (they name the
        # file), then the records left out, as rec2nc says them.
        for report in scan["reports"]:
            warnings.warn(report, RecordWarning, stacklevel=5)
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
                     byteorder: str | None = None, lat: str | None = None,
                     lev_units: str | None = None, lev_positive: str | None = None,
                     units: str | None = None, time_units: str | None = None,
                     step_length: float | None = None, time_start: float = 0.0,
                     calendar: str | None = None, double: bool = False,
                     format: str = "nc4", float32: bool = False, one_variable: bool = False,
                     attrs: Mapping[str, Mapping[str, str]] | None = None,
                     steps_from: str | os.PathLike | None = None,
                     **unknown: Any) -> xr.Dataset:
        for name in unknown:
            # As rec2nc names an option it does not know, with the keyword
            # meant where one is near.
            near = difflib.get_close_matches(name, self.open_dataset_parameters[1:], n=1,
                                               cutoff=0.7)
            raise TypeError(f"unknown option {name!r} of engine 'wavamp'"
                            + (f": did you mean {near[0]}=?" if near else
                               ": wavamp.open_dataset's help lists the options"))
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
