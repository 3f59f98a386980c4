#!/usr/bin/python3
"""Reads a record file of the wavamp family with scipy.io.FortranFile.

    read_scipy.py FILE [little|big]

The files are gfortran's sequential unformatted files with 4-byte length
fields and 8-byte words. Prints what read_numpy.py prints.
"""
import sys

from scipy.io import FortranEOFError, FortranFile


def word(v):
    # A character word read as an 8-byte integer in the file's byte order:
    # its characters are the integer's bytes, most significant first (in
    # either byte order of the file).
    return int(v).to_bytes(8, "big", signed=True).decode("ascii")[:4]


def main(path, order="little"):
    e = "<" if order == "little" else ">"
    with FortranFile(path, "r", header_dtype=e + "u4") as f:
        while True:
            try:
                label = f.read_ints(e + "i8")
            except FortranEOFError:
                break
            kind, name = word(label[0]), word(label[2])
            nstep, level, dim1, dim2, extra, npack = (int(v) for v in label[[1, 3, 4, 5, 6, 7]])
            print(kind, nstep, name, level, dim1, dim2, extra, npack)
            if kind in ("LABL", "CHAR"):
                words = f.read_ints(e + "i8")
                print("text:", "".join(int(w).to_bytes(8, "big", signed=True).decode("ascii", "replace") for w in words))
            elif abs(npack) <= 1:  # word 8 first: only densities 0 and 1 are plain doubles
                print(" ".join(repr(float(v)) for v in f.read_reals(e + "f8")))
            else:
                f.read_record("u1")
                print("packed at density %d: not decoded here" % abs(npack))


if __name__ == "__main__":
    main(*sys.argv[1:])
