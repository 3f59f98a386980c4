"""Record files for the tests of fourstat and nc2four: "FOUR" records written
with numpy (density 1, little-endian, as the family's files are framed), and
the values of any record file read through recdump -v."""
import subprocess

import numpy as np


def char_word(text):
    # A character word in a little-endian file: its 8 bytes reversed.
    return (text.ljust(8)[:8]).encode("ascii")[::-1]


def frame(body):
    n = np.array([len(body)], "<i4").tobytes()
    return n + body + n


def record(kind, step, name, level, dim1, dim2, data, npack=1):
    label = (char_word(kind) + np.array([step], "<i8").tobytes() + char_word(name)
             + np.array([level, dim1, dim2, 0, npack], "<i8").tobytes())
    return frame(label) + frame(data)


def four(step, name, level, coefficients):
    """One "FOUR" record of coefficients[lat, wave] (complex)."""
    c = np.asarray(coefficients, complex)
    pairs = np.stack([c.real, c.imag], axis=-1).astype("<f8")
    return record("FOUR", step, name, level, c.shape[1], c.shape[0], pairs.tobytes())


def char(name, text):
    """A "CHAR" record of the text, blank-filled to whole words."""
    raw = text.encode("ascii")
    raw += b" " * (-len(raw) % 8)
    words = b"".join(raw[i:i + 8][::-1] for i in range(0, len(raw), 8))
    return record("CHAR", 0, name, 0, len(raw) // 8, 1, words)


def write_sets(path, f, levels, name="TEMP", steps=None, before=b""):
    """f[set, level, lat, wave]: one record per level, set after set."""
    with open(path, "wb") as out:
        out.write(before)
        for s in range(f.shape[0]):
            for l, lev in enumerate(levels):
                out.write(four(s if steps is None else steps[s], name, lev, f[s, l]))


def read(bindir, path):
    """Every record of the file: a list of (kind, step, name, level, npack,
    values), the values as recdump -v prints them (texts: None)."""
    text = subprocess.run([bindir + "/recdump", "-v", path], check=True,
                          capture_output=True, text=True).stdout.splitlines()[1:]
    out = []
    for line in text:
        if line.startswith("    "):
            if out[-1][0] not in ("CHAR", "LABL"):  # a text's lines are passed over
                out[-1][5].extend(float(v) for v in line.split())
        else:
            w = line.split()
            out.append((w[0], int(w[1]), w[2], int(w[3]), int(w[7]), []))
    return [(k, st, n, lv, p, np.array(v) if k != "CHAR" and k != "LABL" else None)
            for k, st, n, lv, p, v in out]


def fields(records):
    """{(name, step, level): values} of the "ZONL" records."""
    return {(n, st, lv): v for k, st, n, lv, p, v in records if k == "ZONL"}
