// The record file as the Python package reads it: one scan of its labels
// (recgrid's, with where each record lies in the file), then any records
// read again by their offsets: in blocks, each record's frame and label
// checked there, or through the library's reader; their values always by
// the library's codec.
//
// The unit I/O layer and the reader keep their state in global tables: every
// call here takes the library's lock, and each call opens the file (on the
// package's unit where the library reads it), does its work and lets it go,
// so that no file stays open between calls and any number of files can be
// open as datasets.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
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

// A record of the scan: where its label record lies and what it said.
struct Location {
  std::int64_t offset = 0;
  recgrid::Label label{};
};

// Every record whose label was read is kept in flat arrays, in file order:
// the byte offset of its label record, its step (label word 2) and the rest
// of its label as an index into a table of the distinct ones (with word 2
// zero), since the records of a field differ mostly in their steps and
// levels; and its place, which makes the dataset. A record costs 20 bytes
// and its place, whatever the file.
struct Scanned {
  std::string path;
  bool big = false;
  std::string order;  // "big-endian", "little-endian" or "GFORTRAN_CONVERT_UNIT=..."
  Identity identity;
  recgrid::Scan scan;
  std::vector<std::int64_t> offsets, steps;
  std::vector<std::int32_t> label_of;
  std::vector<recgrid::Label> label_table;
  std::vector<recgrid::Place> places;
  recgrid::Label label(std::size_t r) const;
  Location location(std::size_t r) const { return {offsets[r], label(r)}; }
  // What the library reported as it scanned (a record it could not read),
  // one line each without its "UNITIO: ", as rec2nc shows them.
  std::vector<std::string> reports;
};

// Scans `path` (byte order 'b', 'l' or 0: found as rec2nc finds it). A file
// that cannot be opened, is no regular file or is no record file is a
// Fault naming the file and the cause.
Scanned scan_file(const std::string& path, char forced);

// The records a read goes through: for each, its index in the file (for
// messages; `numbers` null: its position in the table), its byte offset and
// its label as scanned: row label_of[pos] of `labels` (8 words a row, of
// `rows`) with word 2 `steps[pos]`, or (label_of and steps null) row pos.
struct RecordTable {
  const std::int64_t* numbers = nullptr;
  const std::int64_t* offsets = nullptr;
  const std::int64_t* labels = nullptr;
  std::size_t size = 0;
  std::size_t rows = 0;
  const std::int64_t* steps = nullptr;
  const std::int32_t* label_of = nullptr;

  std::int64_t number(std::size_t pos) const {
    return numbers != nullptr ? numbers[pos] : static_cast<std::int64_t>(pos);
  }
  // A Fault (value) for a row outside the labels.
  recgrid::Label label(std::size_t pos) const;
};

// Reads records of the file as it was scanned, in the order given: step k
// reads the record at position order[k] of the table (a negative entry is
// no record: that step is passed over). Records that follow each other in
// the file come in blocks of one system read each, and each record's frame
// and label are checked in the block before its data section is used; a
// record that is not plainly one piece of the 64-bit word model, or whose
// frame or label does not hold what the scan found, is read again through
// the library's reader, which reads it as the tools do or says what is
// wrong with it. A file that changed since the scan, or a record that
// cannot be read, is a Fault (os) naming the file, the record and its byte
// offset. The library's lock is held from construction to destruction.
class RecordReader {
 public:
  RecordReader(const std::string& path, bool big, const Identity& identity, RecordTable table,
               std::span<const std::int64_t> order);
  ~RecordReader();
  RecordReader(const RecordReader&) = delete;
  RecordReader& operator=(const RecordReader&) = delete;

  // The next record read: false after the last.
  bool next();
  // Of the record that next() read: its step k, its label and data section
  // (valid until the following next()) and its value count.
  std::size_t k() const { return k_; }
  std::span<std::int64_t> ibuf() const { return ibuf_; }
  std::int64_t nwds() const { return nwds_; }
  // Its values as the codec unpacks them (recup2) into `out`, which must
  // hold them.
  void unpack(std::span<double> out);
  // A Fault (os) naming the file, the record and its byte offset.
  [[noreturn]] void fail(const std::string& why) const;

  // What a record's scanned label says of its data record: its words (-1:
  // none that a block holds) and its value count.
  struct Planned {
    std::int64_t words, nwds, npack;
  };

 private:
  bool read_block();
  bool take_from_block(std::size_t pos);
  void take_from_unit(std::size_t pos);

  const std::string& path_;
  bool big_;
  Identity identity_;  // the file's as scanned
  RecordTable table_;
  std::span<const std::int64_t> order_;
  int fd_ = -1;
  std::int64_t file_size_ = 0;
  std::size_t next_ = 0;  // the step next() looks at first
  // The block: the steps [block_k_, block_end_) read into block_ from the
  // file's byte block_at_ on, block_bytes_ of them.
  std::vector<std::int64_t> block_;
  std::size_t block_k_ = 0, block_end_ = 0;
  std::int64_t block_at_ = 0, block_bytes_ = 0;
  std::size_t shift_ = 0;         // bytes of block_ before the file's byte block_at_
  std::vector<Planned> planned_;  // of the block's steps, from block_k_ on
  // Records taken apart from the block (misaligned there, or read through
  // the library's reader).
  std::vector<std::int64_t> apart_;
  bool unit_open_ = false;
  std::size_t k_ = 0;
  std::span<std::int64_t> ibuf_;
  std::int64_t nwds_ = 0;
  std::unique_lock<std::mutex> lock_;
};

// The records `which` (indices into the scan's records, with their
// locations) read one after the other through a RecordReader, each handed
// to `take` with its place k in `which`, its label and data section (ibuf,
// valid during the call) and its value count.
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
