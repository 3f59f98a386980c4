// The record file as the Python package reads it: one scan of its labels
// (recgrid's, with where each record lies in the file), then any records
// read again by their offsets, through the library's reader and codec.
//
// The unit I/O layer and the reader keep their state in global tables: every
// call here takes the library's lock, and each call opens the file on the
// package's unit, does its work and lets the unit go, so that no file stays
// connected between calls and any number of files can be open as datasets.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

#include "recgrid.h"

namespace wavpy {

// What a failure is, for the exception the binding raises.
struct Fault : std::runtime_error {
  enum Kind { os, value } kind;
  int error;  // errno for an `os` fault from the system, else 0
  Fault(Kind k, const std::string& what, int e = 0) : std::runtime_error(what), kind(k), error(e) {}
};

// Which file this is: a file replaced, cut or rewritten after the scan is
// not read as other bytes.
struct Identity {
  std::int64_t dev = 0, ino = 0, size = 0, mtime_ns = 0;
  bool operator==(const Identity&) const = default;
};

// A record of the scan: where it lies and what its label said.
struct Location {
  std::int64_t offset = 0;
  recgrid::Label label{};
  recgrid::Place place;
};

struct Scanned {
  std::string path;
  bool big = false;
  std::string order;  // "big-endian", "little-endian" or "GFORTRAN_CONVERT_UNIT=..."
  Identity identity;
  recgrid::Scan scan;
  std::vector<Location> records;  // every record whose label was read, in file order
};

// Scans `path` (byte order 'b', 'l' or 0: found as rec2nc finds it). A file
// that cannot be opened, is no regular file or is no record file is a
// Fault naming the file and the cause.
Scanned scan_file(const std::string& path, char forced);

// The records `which` (indices into the scan's records, with their
// locations) of the file as it was scanned, read and unpacked: for each, its
// `stride` values (recup2's) in `values` from `stride * k`, or with `part`
// 1 or 2 only its real or imaginary parts (values 0, 2, 4, ... or 1, 3,
// 5, ...: stride / 2 from stride / 2 * k); a text record's characters in
// `texts` where given. A file that changed since
// the scan, or a record that cannot be read, is a Fault (os) naming the
// file, the record and its byte offset.
struct Wanted {
  std::int64_t index;
  const Location* at;
};
void read_records(const std::string& path, bool big, const Identity& identity,
                  std::span<const Wanted> which, std::span<double> values, std::size_t stride,
                  int part = 0, std::vector<std::string>* texts = nullptr);

}  // namespace wavpy
