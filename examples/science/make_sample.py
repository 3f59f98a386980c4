#!/usr/bin/python3
"""sample.nc for docs/science.md: a reanalysis-like file of 36 six-hourly
times on 3 pressure levels and a Gaussian grid of 48 rows (north to south)
by 96 longitudes: temperature ta (packed as shorts, as ERA files are) and
the winds ua and va. On a zonal mean that cools with height, a stationary
wave 1 of 6 K whose ridge tilts westward with height (30, 10 and -20 degrees
east at 850, 500 and 250 hPa), and a wave 5 of 2 K travelling 10 degrees
east every 6 hours, its v an eighth of a wavelength west of its T (a
poleward heat flux) and its u an eighth west of its v (a poleward flux of
eastward momentum); the waves strongest at 45 N.
Needs Debian's python3-netcdf4 (numpy with it)."""
import netCDF4
import numpy as np

lat = np.degrees(np.arcsin(np.polynomial.legendre.leggauss(48)[0]))[::-1]
lon = np.arange(96) * 3.75
plev = np.array([85000.0, 50000.0, 25000.0])
time = np.arange(36) * 6.0
env = np.exp(-((lat - 45) / 20) ** 2)[:, None]      # waves strongest at 45 N
lam = np.radians(lon)[None, :]
ridge = {85000.0: 30.0, 50000.0: 10.0, 25000.0: -20.0}  # wave 1's ridge, degrees east

with netCDF4.Dataset("sample.nc", "w") as nc:
    nc.createDimension("time", None)
    nc.createDimension("plev", 3)
    nc.createDimension("lat", 48)
    nc.createDimension("lon", 96)
    for name, units, values in (("time", "hours since 1979-01-01 00:00:00", time),
                                ("plev", "Pa", plev), ("lat", "degrees_north", lat),
                                ("lon", "degrees_east", lon)):
        v = nc.createVariable(name, "f8", (name,))
        v.units = units
        v[:] = values
    nc["time"].calendar = "standard"
    ta = nc.createVariable("ta", "i2", ("time", "plev", "lat", "lon"), fill_value=-32767)
    ta.scale_factor, ta.add_offset, ta.units = 0.005, 250.0, "K"
    ua = nc.createVariable("ua", "f4", ("time", "plev", "lat", "lon"))
    va = nc.createVariable("va", "f4", ("time", "plev", "lat", "lon"))
    ua.units = va.units = "m s-1"
    for t in range(36):
        for k, p in enumerate(plev):
            phase5 = 5 * (lam - np.radians(10.0 * t))
            ta[t, k] = (260 - 30 * k + 10 * env + 6 * env * np.cos(lam - np.radians(ridge[p]))
                        + 2 * env * np.cos(phase5))
            va[t, k] = 8 * env * np.cos(phase5 + np.pi / 4) + 0 * lam
            ua[t, k] = 10 + 5 * k + 4 * env * np.cos(phase5 + np.pi / 2)
