"""Checks a reading example's output against recdump -v on the same file.

    compare.py RECDUMP_OUTPUT EXAMPLE_OUTPUT

Every record must have the same eight label words, and where the example
printed values, the same doubles exactly (recdump prints each in a form that
reads back to the same double); a record the example leaves packed must
have a density of 2 or more.
"""
import sys


def recdump_records(path):
    recs = []
    for line in open(path).read().splitlines()[1:]:  # the first line: the order
        if line.startswith("    "):
            recs[-1][1].extend(float(v) for v in line.split())
        else:
            recs.append((line.split()[:8], []))
    return recs


def example_records(path):
    recs = []
    lines = open(path).read().splitlines()
    for label, rest in zip(lines[0::2], lines[1::2]):
        values = None if rest.startswith(("packed", "text:")) else [float(v) for v in rest.split()]
        recs.append((label.split(), values))
    return recs


def main(a, b):
    want, got = recdump_records(a), example_records(b)
    if len(want) != len(got):
        sys.exit("%d records from recdump, %d from the example" % (len(want), len(got)))
    for i, ((wl, wv), (gl, gv)) in enumerate(zip(want, got), 1):
        if wl != gl:
            sys.exit("record %d: label %s from recdump, %s from the example" % (i, wl, gl))
        if gv is None:
            if abs(int(wl[7])) < 2 and wl[0] not in ("LABL", "CHAR"):
                sys.exit("record %d: density %s left unread" % (i, wl[7]))
        elif gv != wv:
            sys.exit("record %d: values differ:\n  %s\n  %s" % (i, wv, gv))
    print("%s: %d records agree" % (b, len(want)))


if __name__ == "__main__":
    main(*sys.argv[1:])
