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
#include <functional>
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
// locations) of the file as it was scanned, read one after the other: each
// is handed to `take` with its place k in `which`, its label and data
// section (ibuf, valid during the call) and its value count. A file that
// changed since the scan, or a record that cannot be read, is a Fault (os)
// naming the file, the record and its byte offset.
struct Wanted {
  std::int64_t index;
  const Location* at;
};
using Take = std::function<void(std::size_t k, std::span<std::int64_t> ibuf, std::int64_t nwds)>;
void read_records(const std::string& path, bool big, const Identity& identity,
                  std::span<const Wanted> which, const Take& take);

// A record's `nwds` values as the codec unpacks them (recup2) into `out`,
// which must hold them.
void unpack(std::span<std::int64_t> ibuf, std::int64_t nwds, std::span<double> out);

}  // namespace wavpy
