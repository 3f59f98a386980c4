"""A realistic spectrum as a little-endian "FOUR" record file: a T63 field
(64 waves, 96 Gaussian latitudes) on 17 pressure levels from 1000 to
10 hPa, its zonal mean near 250 K with a meridional profile (warm tropics,
cold poles and upper levels), its eddies' amplitudes falling as m^-2 with
the wave number m, largest in midlatitudes, varying from set to set.

    spectrum.py OUT.rec [SETS]      (default 100 sets)

as a module: write_four(path, sets, waves=64, nlat=96), amplitude(m, lat, p, s)
and zonal_mean(lat, p) give the values wavamp makes of it.
"""
import math
import struct
import sys

import numpy as np

LEVELS = [1000, 925, 850, 700, 600, 500, 400, 300, 250, 200, 150, 100, 70, 50, 30, 20, 10]


def latitudes(nlat):
    """Gaussian latitudes, degrees, south to north."""
    x, _ = np.polynomial.legendre.leggauss(nlat)
    return np.degrees(np.arcsin(x))


def zonal_mean(lat, p):
    c = math.cos(math.radians(lat))
    return 205.0 + 85.0 * c * c * (p / 1000.0) ** 0.35 + 12.0 * (1.0 - p / 1000.0) * (1 - c)


def amplitude(m, lat, p, s):
    """2|c| of wave m >= 1 at latitude lat, pressure p, set s."""
    c = math.cos(math.radians(lat))
    env = c * c * (0.3 + math.sin(math.radians(2 * lat)) ** 2)
    return 8.0 * m ** -2.0 * env * (0.6 + 0.4 * p / 1000.0) * (1.0 + 0.3 * math.sin(0.4 * s + m))


def frame(b):
    return struct.pack("<i", len(b)) + b + struct.pack("<i", len(b))


def word(text):
    """A character word: four blanks, then the name reversed."""
    return struct.unpack("<q", b"    " + text.encode()[::-1])[0]


def write_four(path, sets, waves=64, nlat=96, name="TEMP", dstep=6):
    lats = latitudes(nlat)
    with open(path, "wb") as f:
        for s in range(sets):
            for p in LEVELS:
                values = np.zeros((nlat, waves, 2))
                for j, lat in enumerate(lats):
                    values[j, 0, 0] = zonal_mean(lat, p)
                    for m in range(1, waves):
                        a = amplitude(m, lat, p, s) / 2
                        t = 0.9 * m + 0.05 * j + 0.3 * s
                        values[j, m] = (a * math.cos(t), a * math.sin(t))
                f.write(frame(struct.pack("<8q", word("FOUR"), s * dstep, word(name), p, waves,
                                          nlat, 0, 1)))
                f.write(frame(values.astype("<f8").tobytes()))


if __name__ == "__main__":
    write_four(sys.argv[1], int(sys.argv[2]) if len(sys.argv) > 2 else 100)
