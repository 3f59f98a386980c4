// Command-line unit binding: the file names of a run come from the command
// line, by position, and are bound to the units the program lists.
//
// A program calls jclpnt() first, with its unit list. Argument j is bound to
// the j-th unit of the list:
//   5                the standard input unit (text); the argument is the file
//                    it reads, stored as "input=NAME"
//   6                the standard output unit (text); the argument is the file
//                    the listing is appended to, stored as "output=NAME"
//   u > 0, not 5, 6  a record file on unit u (sequential binary records)
//   u < 0            a text file on unit abs(u)
// An argument "input=NAME" or "output=NAME" binds the standard stream whatever
// its position (an "input=" argument at unit 6's place too: the listing
// then stays on the standard output); "_" leaves its position unbound. The rebuilt command line is
// echoed on unit 6 (exactly as given, but with control bytes shown as \xHH
// when unit 6 is a terminal). A program that lists unit 5 and gets no file
// for it reads the next section of the shared card deck "Input_Cards"
// (through the work files "Ftn_Unit_5" and "Scratch", units 5, 97 and 98;
// the rest of the deck replaces "Input_Cards" by rename(2), and a rename
// that fails ends the run with status 2).
//
// An argument that begins with "-" is an option, and the programs take none
// but --help, -h and --version (answered before the binding): it is refused
// before any file is opened or created, with a line naming it and the
// usage line on the standard error stream, status 2 (unitio::fail_run); so
// is a name after "output=" or "input=" that begins with "-". So too, in
// the same form, a listing binding (unit 6 by position, or "output=") to a
// file that holds records (unitio::file_holds_records), a second listing
// binding, any argument that names an existing file of another known kind
// (unitio::foreign_kind: netCDF, a picture, an archive), and an argument
// whose text before its first "=" is a likely slip of "output" or "input"
// ("ouput=log", "out=log": "did you mean output=log?").
//
// Every other error writes one line on the standard error stream naming its
// cause (the argument and its position, the two names of one file, ...),
// then ends the run through xit("JCLPNT", n):
//   -1  more than 90 units listed
//   -2  more arguments than units
//   -3  unit 97 or 98 listed together with unit 5
//   -4  an argument repeating an earlier one, by its text or by the file it
//       names
//   -5  a standard-input binding without unit 5 in the list, or with unit 5
//       already bound
//   -6  a file argument at a position whose unit is 0 (or outside 1 to 100)
//   -7  an argument of 128 characters or more (after a warning), also when
//       two such arguments share their first 128 characters
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

inline constexpr std::int64_t kJclMaxUnits = 90;  // longest unit list
inline constexpr std::size_t kJclArgLen = 128;    // stored argument text
inline constexpr std::size_t kJclLineLen = 512;   // rebuilt command line

// N entries indexed from 1, the way unit numbers and list positions count.
template <class T, std::size_t N>
struct OneBased {
  T e[N];
  constexpr T& operator()(std::int64_t i) { return e[i - 1]; }
  constexpr const T& operator()(std::int64_t i) const { return e[i - 1]; }
  static constexpr std::int64_t size() { return static_cast<std::int64_t>(N); }
};

// Units in use.
struct Jclpntu {
  // The units in use, positive: first each listed unit that is exactly 5 or
  // 6, in list order, then each unit bound to a file, in argument order.
  // jclpnt returns the count in nf.
  OneBased<std::int64_t, 100> iua;
  // By unit number: 0 not in use, -1 text (standard input or output
  // included), +1 record file.
  OneBased<std::int64_t, 100> iust;
};

// By unit number: the unit's position in the list plus 2 (3 for the first
// listed unit), for every listed unit, bound or not.
struct Jclpntc {
  OneBased<std::int64_t, 100> fd;
};

// Append mode, set by the program before jclpnt: file units are opened at
// the end of their files (ofappnd). jclpnt only reads it.
struct Jclpntp {
  bool appndmd;
};

// Argument j as read, blank-filled to 128 characters; an argument bound to a
// standard stream by its position carries "input=" or "output=" in front.
struct Jclpnta {
  OneBased<std::array<char, kJclArgLen>, kJclMaxUnits> arg;
};

// Directory request and result. The program sets ldir before jclpnt when its
// first argument may name a directory; after the test (dirtst) ldir is true
// only if it did, and then nothing is opened for the first position.
struct Jclpntd {
  bool ldir;
  std::int64_t lendir;                  // length of dirnam, or of the argument
  std::array<char, kJclArgLen> dirnam;  // directory name, blank-filled
};

// True while unit 6 is the process's standard output; false once an argument
// has connected it to a file. (glibc defines the stdout macro as its own
// name, so the field name is safe here.)
struct Jclpntr {
  bool stdout;
};

// All zero (false) at process start; written by jclpnt only.
extern Jclpntu jclpntu;
extern Jclpntc jclpntc;
extern Jclpntp jclpntp;
extern Jclpnta jclpnta;
extern Jclpntd jclpntd;
extern Jclpntr jclpntr;

// Binds the command line to the first nf units of `iu` (a unit missing from
// a shorter list counts as 0), sets machtyp, echoes the command line and runs
// the card-deck step. On return nf is the number of entries in iua.
void jclpnt(std::int64_t& nf, std::span<const std::int64_t> iu);

// jclpnt(nf, 1, 2, 6): the unit list as separate arguments.
template <class... U>
requires(sizeof...(U) >= 1 && sizeof...(U) <= 90 &&
         (std::convertible_to<U, std::int64_t> && ...)) void jclpnt(std::int64_t& nf, U... iu) {
  const std::int64_t list[] = {static_cast<std::int64_t>(iu)...};
  jclpnt(nf, std::span<const std::int64_t>(list));
}
