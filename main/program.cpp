// The wavamp program: zonal cross-sections of wave amplitude from a record
// file of Fourier coefficients.
//
// IN holds "FOUR" records, one field at one level each, the levels repeating
// in the same order for every time sample (a set). For every set, wave and
// level OUT receives one "ZONL" record of one value per latitude: twice the
// modulus of the wave's coefficient, or its signed real part for the first
// wave and for the fields "FCOV" and "TRIP". The listing ends with the count
// of cross-sections (one per wave and set) and the status line.
#include "main/program.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cfenv>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "jobenv/jclpnt.h"
#include "jobenv/line.h"
#include "jobenv/machtyp.h"
#include "jobenv/unitio.h"
#include "jobenv/xit.h"
#include "main/amplitudes.h"
#include "packing/ieeewords.h"
#include "packing/recpack.h"
#include "recfile/field.h"
#include "recfile/reader.h"
#include "recformat/label.h"

namespace {

constexpr std::int64_t nff = 3;         // units handed to the binding
constexpr std::int64_t maxx = 12672;    // data capacity of ibuf, words
constexpr std::int64_t max2 = 193;      // values of one output record (g)
constexpr std::int64_t kMaxLev = 100;   // levels accepted
constexpr std::int64_t kMaxF = 633600;  // complex values of one set (f)

// The work storage of the run, fixed for its whole length: the input fields
// of one set (f, complex values as real/imaginary pairs) and the values of
// one output record (g), side by side; the record buffer; the levels.
// Each level's field in f follows the room of one label (see level_at), and
// f reaches a record buffer's data capacity beyond the last field, so that
// a record can be read into f itself, its data where the field's values go.
struct Lcm {
  alignas(
      64) std::array<double, static_cast<std::size_t>(2 * kMaxF + kMaxLev * kLabelWords + maxx)> f;
  std::array<double, max2> g;
};
Lcm lcm;
std::array<std::int64_t, kLabelWords + maxx> ibuf;  // record buffer
std::array<std::int64_t, kMaxLev> lev;

// What a level's room in f holds once its record is read.
enum class Form : std::uint8_t {
  kValues,    // the values recup2 gives
  kWords,     // the words of a density-1 record as read (see read_level)
  kPacked32,  // the words of a density-2 record as read, its amplitudes and
              // first-wave real parts made from them (held_packed_amplitudes)
};
std::array<Form, kMaxLev> form;  // of the set's levels

// Ends the run on input the storage cannot hold: one line naming the record
// (its label, as the reader's lines show it) and the limit, then the status
// line. `tail` is the text after "WAVAMP: ".
[[noreturn]] void refuse(const unitio::Line& tail, std::int64_t code) {
  unitio::Line text;
  text.text("  WAVAMP: ").text(tail.view());
  lblxit(ibuf, text.view(), "WAVAMP", code);
}

// The amplitudes of one set, computed level by level as each record is
// read (while it is still in the cache): the nlat values of wave m, level
// l (from 0) from amp[amp_at(m, l)] on, a level's rows side by side. The
// one word between rows keeps the rows that one latitude's values go to in
// different cache sets. Computing them wave by wave from f instead, as the
// records are written, reads f one row of the field apart for every value,
// long after it was read, and waits for the memory for nearly every one.
alignas(64) std::array<double, 2 * kMaxF + 8192> amp;

// The real parts of wave 0 of the set's levels (l from 0) as the amplitude
// kernels take them ahead: nlat from first_wave[l * max2] on. Taking them
// from f as the records are written reads f one row of the field apart for
// every value, long after it was read.
std::array<double, static_cast<std::size_t>(kMaxLev* max2)> first_wave;

// What the run keeps from its start to its end: the shape of the first
// field, which every set takes, the character words it compares with and
// writes, the count of cross-sections made and the density of the output.
struct Run {
  std::int64_t nlev = 0;  // levels of a set
  std::int64_t lm = 0;    // waves: dim1 of the first data record
  std::int64_t nlat = 0;  // latitudes: its dim2
  std::int64_t nwds = 0;  // lm x nlat, complex values of one level's field
  bool ahead = false;     // amplitudes computed as each record is read
  bool in_f = false;      // records read into f (a density-1 or -2 input on an IEEE host)
  std::int64_t kfour = 0, kfcov = 0, ktrip = 0, kzonl = 0;
  std::int64_t set_name = 0;  // name word of the set's first record
  std::int64_t nzxs = 0;      // cross-sections made
  std::int64_t npack = 0;     // density of the output, set by the first set
};

// Where the row of wave m, level l (both from 0) starts in amp: the rows of
// a level side by side, as its record's amplitudes are stored together.
std::size_t amp_at(const Run& run, std::int64_t m, std::int64_t l) {
  return static_cast<std::size_t>((l * run.lm + m) * (run.nlat + 1));
}

// The row of wave m, level l (from 0) on its way into the cache while the
// record before it is made: the rows a record takes one after another lie
// a level's rows apart, where the processor would not look for them.
void prefetch_row(const Run& run, std::int64_t m, std::int64_t l) {
  if (m >= run.lm) return;
  const double* row = amp.data() + amp_at(run, m, l);
  for (std::int64_t j = 0; j < run.nlat + 1; j += 8) __builtin_prefetch(row + j);
}

// Units 1 (input), 2 (output) and 6 (listing) bound from the command line,
// both record files at their start. The output is cut at the run's first
// write, or at a normal end that wrote nothing (no waves, or an input that
// ends before its first set is complete), so that no earlier run's records
// stay behind as if they were this one's; a run refused before its first
// write leaves an existing output as it was.
void bind_units() {
  std::int64_t nf = nff;
  jclpnt(nf, 1, 2, 6);
  unitio::rewind_unit(1);
  unitio::start_output(2);
}

// The input's file name as the command line gives it (the first argument:
// unit 1 is bound only from there), for the program's own messages.
std::string_view input_name() {
  static std::array<char, unitio::kMaxName> name;
  unitio::get_arg(1, name);
  std::string_view v(name.data(), name.size());
  const std::size_t end = v.find_last_not_of(' ');
  return end == std::string_view::npos ? std::string_view() : v.substr(0, end + 1);
}

// The characters of a character word (the first four, all eight when the
// last four are not blanks), those that are not printable as \xNN: a
// record kind from a damaged or foreign file.
void put_chars(unitio::Line& line, std::int64_t word) {
  char c[sizeof word];
  std::memcpy(c, &word, sizeof word);
  const int n = std::string_view(c + 4, 4) == "    " ? 4 : 8;
  for (int i = 0; i < n; ++i) {
    const unsigned char b = static_cast<unsigned char>(c[i]);
    if (b >= 0x20 && b < 0x7F) {
      line.text(std::string_view(&c[i], 1));
    } else {
      constexpr char kHex[] = "0123456789ABCDEF";
      const char esc[4] = {'\\', 'x', kHex[b >> 4], kHex[b & 15]};
      line.text(std::string_view(esc, 4));
    }
  }
}

// Ends the run with the star status line of `code` after one line on the
// standard error stream naming the input and the cause.
[[noreturn]] void refuse_input(const unitio::Line& cause, std::int64_t code) {
  unitio::error_line(cause.view());
  xit("WAVAMP", code);
}

// The first data record is not "FOUR" (a record file of another kind, such
// as the output of a run given as the input): the line names the record by
// its place in the file, "LABL" and "CHAR" records before it counted.
[[noreturn]] void not_fourier(std::int64_t kind) {
  std::int64_t record = 0, k = 0, len = 0;
  do {
    ++record;
    fbuffin(1, ibuf, -static_cast<std::int64_t>(kLabelWords), k, len);
  } while (k < 0 && recformat::is_char_kind(ibuf[kKind]));
  unitio::Line line;
  line.text("WAVAMP: the first data record of \"").text(input_name()).text("\" (record ");
  line.num(record).text(") is a \"");
  put_chars(line, kind);
  line.text("\" record, not \"FOUR\"");
  refuse_input(line, -6);
}

// The levels of the input and the dimensions of its first data record,
// which shape every set: the field of a level takes nwds = lm x nlat
// complex values of f. Checked before anything is read into f: no level or
// too many, a first data record that is not "FOUR", a negative nwds (its
// fields would lie before f), a set larger than f, and more waves than f
// holds coefficients (a wave count no field can have) are refused; a field
// of no values is read like any other.
Run first_field_shape() {
  Run run;
  filev(lev, run.nlev, ibuf, 1);
  run.kfour = nc4to8("FOUR");
  if (run.nlev < 1) {
    refuse_input(
        unitio::Line().text("WAVAMP: \"").text(input_name()).text("\" holds no data record"), -1);
  }
  if (ibuf[kKind] != run.kfour) not_fourier(ibuf[kKind]);
  if (run.nlev > kMaxLev) {
    refuse_input(unitio::Line()
                     .text("WAVAMP: the first field of \"")
                     .text(input_name())
                     .text("\" has ")
                     .num(run.nlev)
                     .text(" levels, room for ")
                     .num(kMaxLev),
                 -1);
  }
  unitio::rewind_unit(1);
  const std::int64_t nlev = run.nlev, lm = ibuf[kDim1], nlat = ibuf[kDim2];
  const auto set_too_large = [&] {
    refuse(unitio::Line()
               .num(nlev)
               .text(" LEVELS OF ")
               .num(lm)
               .text(" x ")
               .num(nlat)
               .text(" VALUES, ROOM FOR ")
               .num(kMaxF),
           -4);
  };
  if (lm > kMaxF || lm < -kMaxF) set_too_large();
  if (lm != 0 && nlat != 0) {
    if ((lm < 0) != (nlat < 0)) refuse(unitio::Line().text("NEGATIVE DIMENSION"), -2);
    if (nlat > kMaxF || nlat < -kMaxF || lm * nlat > kMaxF / nlev) set_too_large();
  }
  run.lm = lm;
  run.nlat = nlat;
  run.nwds = lm * nlat;
  // The amplitudes are computed ahead when there are records to make and
  // their rows fit amp (the limits above see to it); otherwise every set is
  // made the exact way.
  run.ahead = lm > 0 && nlat > 0 && nlat <= max2 &&
              lm * nlev * (nlat + 1) <= static_cast<std::int64_t>(amp.size());

  run.kfcov = nc4to8("FCOV");
  run.ktrip = nc4to8("TRIP");
  // At density 1 a record's data words are the field's values as this
  // host's reals, and at density 2 the amplitudes are made from its words,
  // so the records are read into f; a record of another density is then
  // unpacked from a copy in ibuf.
  const std::int64_t word8 = ibuf[kNpack];  // any value, -2^63 included
  run.in_f = (word8 == 1 || word8 == -1 || word8 == 2 || word8 == -2) && ieee_words_are_reals();
  run.kzonl = nc4to8("ZONL");
  return run;
}

// The normal end of every run, at the end of the input or at the first
// record that cannot be read: the count line, then the status line (which
// the unit I/O layer turns into status 2 after a read that failed). A
// clean end of the file after `read` records of a set says on the standard
// error stream that they were left out.
[[noreturn]] void end_of_input(const Run& run, std::int64_t read) {
  if (read > 0 && !unitio::read_failed()) {
    unitio::error_line(unitio::Line()
                           .text("WAVAMP: \"")
                           .text(input_name())
                           .text("\" ends inside a set: its ")
                           .num(read)
                           .text(read == 1 ? " record" : " records")
                           .text(" of ")
                           .num(run.nlev)
                           .text(" levels left out")
                           .view());
  }
  const std::int64_t nzxs = run.nzxs;
  unitio::Line line;
  line.text("0").num(nzxs, 5).text("  CROSS-SECTION(S) MADE");
  unitio::write_line(unitio::kStdout, line.view());
  xit("WAVAMP", 0);
}

// Where level l's field (l from 0) starts in f: after the room of l + 1
// labels and l fields, so that a record read into f with its data at the
// field leaves its label in the room before it, beside the fields before.
std::size_t level_at(const Run& run, std::int64_t l) {
  return static_cast<std::size_t>(kLabelWords) +
         static_cast<std::size_t>(l) * (static_cast<std::size_t>(2 * run.nwds) + kLabelWords);
}

// The values f holds from level l's field on (l from 0): as many as it
// would without the rooms of the labels.
std::size_t room_at(const Run& run, std::int64_t l) {
  return static_cast<std::size_t>(2 * kMaxF - 2 * l * run.nwds);
}

// The record of level l (from 0) as read into f: its label in the room
// before the level's field, its data where the field's values go.
std::span<std::int64_t> record_in_f(const Run& run, std::int64_t l) {
  return std::span<std::int64_t>(
      reinterpret_cast<std::int64_t*>(lcm.f.data() + level_at(run, l)) - kLabelWords, ibuf.size());
}

// Level l's values by recup2, from a copy in ibuf of its record as read
// into f, into f from `at` on (room values).
void unpack_in_f(const Run& run, std::int64_t l, std::size_t at, std::size_t room) {
  const std::span<std::int64_t> rec = record_in_f(run, l);
  std::copy_n(rec.begin(), ibuf.size(), ibuf.begin());
  recup2(std::span<double>(lcm.f).subspan(at, room), ibuf);
  form[static_cast<std::size_t>(l)] = Form::kValues;
}

// The next "FOUR" record, for level l, its values into f from `at` on: as
// getfld2 does (the reader's and recup2's refusals alike), f holding as
// many values from there as it would without the rooms of the labels.
// With run.in_f the record is read into f itself (record_in_f). A
// density-1 record of the run's shape then stays as it is, its words taken
// as they stand (a negative zero is left as it is: its square is +0, and
// the real parts written are made +0 as ieeeup makes them). A density-2
// record of the run's shape, when the run computes the amplitudes ahead,
// stays as read for held_packed_amplitudes. Any other record is unpacked
// from a copy in ibuf. The label ends in ibuf either way. False at the end
// of the input.
bool read_level(const Run& run, std::int64_t l, std::size_t at, std::size_t room) {
  Form& held = form[static_cast<std::size_t>(l)];
  held = Form::kValues;
  bool ok = false;
  if (!run.in_f) {
    getfld2(1, std::span<double>(lcm.f).subspan(at, room), run.kfour, -1, -1, -1, ibuf, maxx, ok);
    return ok;
  }
  const std::span<std::int64_t> rec = record_in_f(run, l);
  recget(1, run.kfour, -1, -1, -1, rec, maxx, ok);
  if (!ok) return false;
  const bool shape = rec[kDim1] == run.lm && rec[kDim2] == run.nlat && 2 * run.nwds <= maxx;
  if (shape && (rec[kNpack] == 1 || rec[kNpack] == -1)) {
    held = Form::kWords;
  } else if (shape && run.ahead && (rec[kNpack] == 2 || rec[kNpack] == -2)) {
    held = Form::kPacked32;
  }
  if (held == Form::kValues) {
    unpack_in_f(run, l, at, room);
  } else {
    std::copy_n(rec.begin(), kLabelWords, ibuf.begin());
  }
  return true;
}

// The amplitudes of level l (from 0) into amp, from fl, with the
// floating-point traps held (the kernel is called through its table, so
// every operation lies between the calls that hold and test them). True
// when the field raised one (an overflowing square, a signalling NaN): the
// set's records are then made the exact way, each record's amplitudes
// computed just before it is written, so that the trap ends the run at the
// record where it belongs, after every record before it.
bool held_level_amplitudes(const Run& run, const double* fl, std::int64_t l) {
  fenv_t env;
  feholdexcept(&env);
  amplitude_kernels().waves(fl, run.lm, run.nlat, 0, run.lm, 1, 0, amp.data() + amp_at(run, 0, l),
                            first_wave.data() + static_cast<std::size_t>(l * max2));
  const bool raised = fetestexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW) != 0;
  fesetenv(&env);
  return raised;
}

// Level l's amplitudes and the real parts of its first wave straight from
// the words of its density-2 record, rec (as read into f), decoding each
// field as recup2 would, with the floating-point traps held around the
// decoding and the amplitudes alike. True when that was done without an
// exception; false when the record is not one recup2 decodes that way
// (width32_fields), or when something raised one: the record is then
// unpacked by recup2 itself and its amplitudes computed from f (read_set),
// so that a trap of the decoding ends the run in recup2, where it belongs,
// and one of the amplitudes makes the set's records the exact way.
bool held_packed_amplitudes(const Run& run, std::span<std::int64_t> rec, std::size_t room,
                            std::int64_t l) {
  fenv_t env;
  feholdexcept(&env);
  Width32Fields w;
  const bool decoded = width32_fields(rec, room, w);
  if (decoded) {
    amplitude_kernels().waves32(w, run.lm, run.nlat, 0, run.lm, 1, 0,
                                amp.data() + amp_at(run, 0, l),
                                first_wave.data() + static_cast<std::size_t>(l * max2));
  }
  const bool raised = fetestexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW) != 0;
  fesetenv(&env);
  return decoded && !raised;
}

// The kPacked32 levels unpacked into f by recup2 (their decoding raised
// nothing held, so it raises nothing here), for the records made from f:
// the exact way, and the real parts of "FCOV" and "TRIP". The label of the
// set's last record stays in ibuf.
void unpack_packed_levels(const Run& run) {
  std::array<std::int64_t, kLabelWords> label;
  std::copy_n(ibuf.begin(), kLabelWords, label.begin());
  for (std::int64_t l = 0; l < run.nlev; ++l) {
    if (form[static_cast<std::size_t>(l)] == Form::kPacked32) {
      unpack_in_f(run, l, level_at(run, l), room_at(run, l));
    }
  }
  std::copy_n(label.begin(), kLabelWords, ibuf.begin());
}

// One set: the field of level l (from 0) at f[level_at(l)] on, and when the
// run computes them ahead, its amplitudes. Each record is unpacked by its
// own dimensions into what is left of f, so it can never be written beyond
// f; one of other dimensions is then refused. Returns true when the set's
// records are to be made the exact way.
bool read_set(Run& run) {
  bool exact = !run.ahead;
  for (std::int64_t l = 0; l < run.nlev; ++l) {
    const std::size_t at = level_at(run, l);
    const std::size_t room = room_at(run, l);
    if (!read_level(run, l, at, room)) end_of_input(run, l);
    if (ibuf[kDim1] != run.lm || ibuf[kDim2] != run.nlat) {
      refuse(unitio::Line()
                 .text("DIMENSIONS DIFFER FROM ")
                 .num(run.lm)
                 .text(" x ")
                 .num(run.nlat)
                 .text(" OF THE FIRST RECORD"),
             -5);
    }
    // A set is one record of each level, in the order of the first, all of
    // one field: a record that is not (a level missing, the levels in
    // another order, the field changing) is never written under a label
    // that does not belong to its values.
    if (l == 0) run.set_name = ibuf[kName];
    const std::int64_t level = lev[static_cast<std::size_t>(l)];
    if (ibuf[kLevel] != level) {
      refuse(
          unitio::Line().text("RECORD ").num(l + 1).text(" OF A SET MUST BE AT LEVEL ").num(level),
          -7);
    }
    if (ibuf[kName] != run.set_name) {
      unitio::Line tail;
      tail.text("RECORD ").num(l + 1).text(" OF A SET MUST BE NAMED ");
      put_chars(tail, run.set_name);
      refuse(tail.text(", AS ITS FIRST RECORD IS"), -7);
    }
    if (run.nzxs == 0) run.npack = std::min<std::int64_t>(ibuf[kNpack], 2);
    Form& held = form[static_cast<std::size_t>(l)];
    if (held == Form::kPacked32 && !held_packed_amplitudes(run, record_in_f(run, l), room, l)) {
      unpack_in_f(run, l, at, room);
    }
    if (run.ahead && held != Form::kPacked32 && held_level_amplitudes(run, lcm.f.data() + at, l)) {
      exact = true;
    }
  }
  // The records are made from f the exact way, and for "FCOV" and "TRIP"
  // (the name of the set's last record) from its real parts.
  const std::int64_t name = ibuf[kName];
  if (exact || name == run.kfcov || name == run.ktrip) unpack_packed_levels(run);
  return exact;
}

// A real part of a level whose words were taken as read, as ieeeup would
// have left it: negative zero as +0, every other value bit for bit
// (compared as bits: a signalling NaN must not raise here). The values of
// other levels are those recup2 gave, a negative zero of density 0
// included.
double as_unpacked(double x) {
  const std::uint64_t bits = std::bit_cast<std::uint64_t>(x);
  return bits == std::uint64_t{1} << 63 ? 0.0 : x;
}

// The cross-sections of the set, wave after wave, level after level: one
// record of one value per latitude each, and g holds max2 of them.
void write_cross_sections(Run& run, bool exact) {
  const std::int64_t nlev = run.nlev, lm = run.lm, nlat = run.nlat;
  if (lm > 0 && nlat > max2) {
    refuse(unitio::Line().num(nlat).text(" LATITUDES, ROOM FOR ").num(max2), -3);
  }
  const std::span<double> g(lcm.g);
  const AmplitudeKernels& kernels = amplitude_kernels();
  for (std::int64_t m = 1; m <= lm; ++m) {
    for (std::int64_t l = 1; l <= nlev; ++l) {
      const double* c = lcm.f.data() + level_at(run, l - 1) + 2 * (m - 1);
      const std::int64_t stride_c = 2 * lm;
      // The record's values: g, or when the amplitudes were made ahead
      // their row in amp. They are packed without their decoded values,
      // which nothing looks at. The decoding would raise nothing more: the
      // values are amplitudes or real parts whose squares did not
      // overflow, finite and far below 2^1020 in magnitude, or NaNs and
      // infinities, on which a quantizing pack ends the run in its
      // extremes or as it quantizes them.
      std::span<double> values = g;
      if (exact) kernels.row(c, stride_c, nlat, g.data());
      const std::int64_t name = ibuf[kName];
      if (m == 1 || name == run.kfcov || name == run.ktrip) {
        // The amplitudes are computed first in every case (ahead, or just
        // above), so that a square that overflows ends the run even here;
        // the barrier keeps the compiler from dropping them as overwritten.
        asm volatile("" ::: "memory");
        // The first wave's real parts as the kernels took them ahead, the
        // others' from f (a level kept as density-2 words is one of the
        // first wave: the others are made from f after recup2).
        const bool ahead_real = m == 1 && !exact;
        const double* re = ahead_real ? first_wave.data() + (l - 1) * max2 : c;
        const std::int64_t stride = ahead_real ? 1 : stride_c;
        if (form[static_cast<std::size_t>(l - 1)] == Form::kWords) {
          for (std::int64_t j = 0; j < nlat; ++j) g.data()[j] = as_unpacked(re[j * stride]);
        } else {
          for (std::int64_t j = 0; j < nlat; ++j) g.data()[j] = re[j * stride];
        }
      } else if (!exact) {
        values = std::span<double>(amp).subspan(amp_at(run, m - 1, l - 1),
                                                static_cast<std::size_t>(nlat));
      }
      if (!exact) prefetch_row(run, l == nlev ? m : m - 1, l == nlev ? 0 : l);
      setlab(ibuf, run.kzonl, m - 1, name, lev[static_cast<std::size_t>(l - 1)], nlat, 1, 0,
             run.npack);
      putfld2_const(2, values, ibuf, max2);
    }
    ++run.nzxs;
  }
}

}  // namespace

void wavamp() {
  bind_units();
  Run run = first_field_shape();
  for (;;) {
    const bool exact = read_set(run);
    write_cross_sections(run, exact);
  }
}
