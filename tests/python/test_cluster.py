"""A dask.distributed cluster of 4 worker processes on the loopback reads
16 record files through engine="wavamp" (the arrays go to the workers by
pickle) and gives the time mean and a wave-band mean that one process
gives with the same chunks."""
import subprocess

import numpy as np
import pytest
import xarray as xr

from conftest import tool

distributed = pytest.importorskip("distributed")


def means(ds):
    """The time mean of the real parts, and the mean over waves 2 to 5 of
    the squared amplitudes."""
    band = ds.isel(wave=slice(2, 6))
    return ds.TEMP_re.mean("time"), (band.TEMP_re ** 2 + band.TEMP_im ** 2).mean("wave")


def test_cluster_means_equal_one_process(tmp_path):
    whole = tmp_path / "whole.rec"
    subprocess.run([tool("genfour"), whole, "lm=8", "nlat=16", "nlev=3", "sets=32"], check=True,
                   capture_output=True)
    data = whole.read_bytes()
    size = len(data) // 16  # two sets a piece: steps 0-1, 2-3, ...
    files = []
    for k in range(16):
        files.append(tmp_path / f"piece{k:02d}.rec")
        files[-1].write_bytes(data[k * size:(k + 1) * size])

    with xr.open_mfdataset(files, engine="wavamp", chunks={"time": 1}, data_vars="minimal") as ds:
        expected = [m.compute(scheduler="synchronous").values for m in means(ds)]
    with distributed.LocalCluster(n_workers=4, threads_per_worker=1, processes=True,
                                  host="127.0.0.1", dashboard_address=None) as cluster, \
            distributed.Client(cluster) as client:
        assert len(client.scheduler_info()["workers"]) == 4
        with xr.open_mfdataset(files, engine="wavamp", parallel=True, data_vars="minimal",
                               chunks={"time": 1}) as ds:
            assert ds.TEMP_re.data.numblocks[0] == 32
            got = [m.values for m in client.compute(list(means(ds)), sync=True)]
    for a, b in zip(got, expected):
        np.testing.assert_array_equal(a, b)
    # The same as the whole file read at once.
    with xr.open_dataset(whole, engine="wavamp") as one:
        np.testing.assert_allclose(got[0], means(one)[0].values, rtol=1e-14)
