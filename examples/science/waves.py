#!/usr/bin/python3
"""What the chain of docs/science.md leaves to xarray, on the files it made
(run in their folder): the ridge of the stationary wave 1, the band
variance and its split into stationary and transient parts, eddy heat
fluxes and the E-P flux from the co-spectra. Needs Debian's python3-xarray."""
import numpy as np
import xarray as xr

zonl = xr.open_dataset("zonl.nc")  # wavamp: the amplitude A_m of every set
stat = xr.open_dataset("stat.nc")  # fourstat: SAMP, SPHA, TRMS
vt = xr.open_dataset("vt.nc")      # fourstat --cospectrum of v and T
uv = xr.open_dataset("uv.nc")      # of u and v
at45 = dict(lat=45, method="nearest")  # the row nearest 45 N: 46.39 N

ridge = stat.SPHA.sel(wave=1).isel(time=0).sel(**at45)
print("ridge of wave 1 at 46.4 N:", ", ".join(
    "%.2f E at %d hPa" % (float(ridge.sel(lev=p)), p) for p in ridge.lev.values))

# The variance along a latitude circle is the sum of A_m^2 / 2 over the
# waves, never a sum of amplitudes; its time mean splits into the
# stationary waves' part and the transient waves' part.
band = dict(wave=slice(1, 10))                                     # waves 1 to 10
total = (zonl.TA_amp.sel(band) ** 2 / 2).sum("wave").mean("time")  # wavamp's A_m, set by set
stationary = (stat.SAMP.sel(band) ** 2 / 2).sum("wave").isel(time=0)
transient = (stat.TRMS.sel(band) ** 2).sum("wave").isel(time=0)    # TRMS is an rms already
print("largest |total - (stationary + transient)|: %.1e K2" %
      float(abs(total - stationary - transient).max()))
print("at 850 hPa, 46.4 N: stationary %.3f K2, transient %.3f K2" % (
    float(stationary.sel(lev=850, **at45)), float(transient.sel(lev=850, **at45))))

# Eddy fluxes wave by wave, [v*T*]_m and [u*v*]_m; a band's is their sum.
print("[v*T*] of wave 5 at 850 hPa, 46.4 N: %.3f K m s-1" %
      float(vt.COSP.sel(wave=5, lev=850, **at45).isel(time=0)))

# The quasi-geostrophic E-P flux in pressure coordinates (Edmon, Hoskins
# and McIntyre, 1980): F_phi = -a cos(phi) [u*v*],
# F_p = a cos(phi) f [v*theta*] / (d theta / d p).
a, omega, kappa = 6.371e6, 7.292e-5, 2 / 7
phi = np.radians(vt.lat)
exner = (1000.0 / vt.lev) ** kappa                       # the level word is hPa
theta_bar = stat.SAMP.sel(wave=0).isel(time=0) * exner   # wave 0: the time-mean zonal mean
dtheta_dp = theta_bar.assign_coords(lev=vt.lev * 100.0).differentiate("lev").assign_coords(lev=vt.lev)
v_theta = (vt.COSP.isel(time=0).sel(band) * exner).sum("wave")
u_v = uv.COSP.isel(time=0).sel(band).sum("wave")
F_phi = -a * np.cos(phi) * u_v
F_p = a * np.cos(phi) * 2 * omega * np.sin(phi) * v_theta / dtheta_dp
print("E-P flux at 500 hPa, 46.4 N: F_phi %.3g m3 s-2, F_p %.3g m2 s-2 Pa" % (
    float(F_phi.sel(lev=500, **at45)), float(F_p.sel(lev=500, **at45))))
