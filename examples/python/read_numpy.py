#!/usr/bin/python3
"""Reads a record file of the wavamp family with numpy alone.

    read_numpy.py FILE [little|big]

Prints each record as one line of its label (kind, step, name, level, dim1,
dim2, extra, density), then a line of its values for densities 0 and 1.
Packed records (density 2 and above) are named, not decoded.
"""
import sys

import numpy as np


def main(path, order="little"):
    e = "<" if order == "little" else ">"
    data = open(path, "rb").read()
    pos = 0

    def physical():
        # One physical record: a 4-byte length N, N bytes, N again.
        nonlocal pos
        n = int(np.frombuffer(data, e + "i4", 1, pos)[0])
        body = data[pos + 4 : pos + 4 + n]
        if int(np.frombuffer(data, e + "i4", 1, pos + 4 + n)[0]) != n:
            sys.exit("%s: damaged record at byte %d (or the other byte order)" % (path, pos))
        pos += n + 8
        return body

    while pos < len(data):
        raw = physical()  # the label record: 8 words
        label = np.frombuffer(raw, e + "i8")

        def text(i):
            # A character word: its 8 bytes are reversed in a little-endian
            # file, in natural order in a big-endian one.
            b = raw[8 * i : 8 * i + 8]
            return (b[::-1] if order == "little" else b).decode("ascii")[:4]

        kind, name = text(0), text(2)
        nstep, level, dim1, dim2, extra, npack = (int(v) for v in label[[1, 3, 4, 5, 6, 7]])
        body = physical()  # the data record
        print(kind, nstep, name, level, dim1, dim2, extra, npack)
        nwds = 10 if kind == "LABL" else dim1 * dim2 * (2 if kind in ("FOUR", "SPEC") else 1)
        if kind in ("LABL", "CHAR"):
            print("text:", body.decode("ascii", "replace"))
        elif abs(npack) <= 1:  # word 8 first: only densities 0 and 1 are plain doubles
            values = np.frombuffer(body, e + "f8", nwds)
            print(" ".join(repr(float(v)) for v in values))
        else:
            print("packed at density %d: not decoded here" % abs(npack))


if __name__ == "__main__":
    main(*sys.argv[1:])
