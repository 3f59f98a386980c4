"""Record files written byte by byte for the tests, as the writer of a
little-endian host writes them (docs/record-format.md)."""
import struct


def frame(body):
    """A physical record: its length, its bytes, its length again."""
    return struct.pack("<i", len(body)) + body + struct.pack("<i", len(body))


def word(text):
    """A character word as the writer stores it on a little-endian host."""
    return text.ljust(8).encode()[::-1]
