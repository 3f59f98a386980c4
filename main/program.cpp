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
#include "recformat/label.h"
#include "recio/reader.h"
#include "set_storage.h"

namespace {

using Form = SetStorage::Form;

constexpr std::int64_t nff = 3;  // units handed to the binding
// The limits of the work storage are SetStorage's: kMaxData (the data
// capacity of a record buffer, given to the reader), kMaxLat (the values
// of one output record, g, given to the field put), kMaxLev and kMaxF.

// The work storage of the run, fixed for its whole length: the set's
// records, values and amplitudes; the values of one output record (g) and
// its record buffer; the levels; the label the level scan leaves.
SetStorage set;
std::array<double, SetStorage::kMaxLat> g;
std::array<std::int64_t, recformat::kLabelWords + SetStorage::kMaxLat>
    obuf;  // output record buffer
std::array<std::int64_t, SetStorage::kMaxLev> lev;
std::array<std::int64_t, recformat::kLabelWords> scan;  // label of the input's first data record

// The floating-point exceptions that end a run held for the length of a
// scope: raised() tells whether any was raised since, and the end of the
// scope restores the environment as it was (traps and flags). The kernels
// within are called through their tables, so every operation of theirs
// lies between the calls that hold and test them.
class HeldTraps {
 public:
  HeldTraps() { feholdexcept(&env_); }
  ~HeldTraps() { fesetenv(&env_); }
  HeldTraps(const HeldTraps&) = delete;
  HeldTraps& operator=(const HeldTraps&) = delete;
  bool raised() const { return fetestexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW) != 0; }

 private:
  fenv_t env_;
};

// Ends the run on input the storage cannot hold, or a record that does not
// belong where it stands: one line naming the record (its label, as the
// reader's lines show it) and the limit or what was expected, then the
// status line. `tail` is the text after "WAVAMP: ".
[[noreturn]] void refuse(std::span<const std::int64_t> label, const unitio::Line& tail,
                         std::int64_t code) {
  unitio::Line text;
  text.text("  WAVAMP: ").text(tail.view());
  lblxit(label, text.view(), "WAVAMP", code);
}

// What the run keeps from its start to its end: the shape of the first
// field, which every set takes, the character words it compares with and
// writes, the count of cross-sections made and the density of the output.
// The shape itself (levels, waves, latitudes) is the set storage's.
struct Run {
  bool ahead = false;    // amplitudes computed as each record is read
  bool as_read = false;  // density-1 and -2 records kept as read (an IEEE host)
  std::int64_t kfour = 0, kfcov = 0, ktrip = 0, kzonl = 0;
  std::int64_t nzxs = 0;   // cross-sections made
  std::int64_t npack = 0;  // density of the output, set by the first set
};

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
std::string_view input_name() { return unitio::arg_text(1); }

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
    fbuffin(1, scan, -static_cast<std::int64_t>(recformat::kLabelWords), k, len);
  } while (k < 0 && recformat::is_char_kind(scan[recformat::kKind]));
  unitio::Line line;
  line.text("WAVAMP: the first data record of \"").file_name(input_name()).text("\" (record ");
  line.num(record).text(") is a \"");
  put_chars(line, kind);
  line.text("\" record, not \"FOUR\"");
  refuse_input(line, -6);
}

// The levels of the input and the dimensions of its first data record,
// which shape every set: the field of a level takes nwds = lm x nlat
// complex values. Checked before anything is read: no level or too many, a
// first data record that is not "FOUR", a negative dimension (a field of
// no sense, whose rooms would lie before the storage), a set larger than
// the storage, and more waves than it holds coefficients (a wave count no
// field can have) are refused; a field of no values is read like any
// other.
Run first_field_shape() {
  Run run;
  std::int64_t nlev = 0;
  filev(lev, nlev, scan, 1);
  run.kfour = nc4to8("FOUR");
  if (nlev < 1) {
    refuse_input(
        unitio::Line().text("WAVAMP: \"").file_name(input_name()).text("\" holds no data record"),
        -1);
  }
  if (scan[recformat::kKind] != run.kfour) not_fourier(scan[recformat::kKind]);
  if (nlev > SetStorage::kMaxLev) {
    refuse_input(unitio::Line()
                     .text("WAVAMP: the first field of \"")
                     .file_name(input_name())
                     .text("\" has ")
                     .num(nlev)
                     .text(" levels, room for ")
                     .num(SetStorage::kMaxLev),
                 -1);
  }
  unitio::rewind_unit(1);

  const std::int64_t lm = scan[recformat::kDim1], nlat = scan[recformat::kDim2];
  if (lm < 0 || nlat < 0) refuse(scan, unitio::Line().text("NEGATIVE DIMENSION"), -2);
  if (lm > SetStorage::kMaxF ||
      (lm != 0 && nlat != 0 &&
       (nlat > SetStorage::kMaxF || lm * nlat > SetStorage::kMaxF / nlev))) {
    refuse(scan,
           unitio::Line()
               .num(nlev)
               .text(" LEVELS OF ")
               .num(lm)
               .text(" x ")
               .num(nlat)
               .text(" VALUES, ROOM FOR ")
               .num(SetStorage::kMaxF),
           -4);
  }
  set.shape(lm, nlat, nlev);
  // The amplitudes are computed ahead when there are records to make and
  // their rows fit (the limits above see to it); otherwise every set is
  // made the exact way.
  run.ahead = set.amplitudes_fit();

  run.kfcov = nc4to8("FCOV");
  run.ktrip = nc4to8("TRIP");
  // At density 1 a record's data words are the field's values as this
  // host's reals, and at density 2 the amplitudes are made from its words,
  // so such records are kept as read; every other record is unpacked.
  const std::int64_t word8 = scan[recformat::kNpack];  // any value, -2^63 included
  run.as_read = (word8 == 1 || word8 == -1 || word8 == 2 || word8 == -2) && ieee_words_are_reals();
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
                           .file_name(input_name())
                           .text("\" ends inside a set: its ")
                           .num(read)
                           .text(read == 1 ? " record" : " records")
                           .text(" of ")
                           .num(set.nlev())
                           .text(" levels left out")
                           .view());
  }
  const std::int64_t nzxs = run.nzxs;
  unitio::Line line;
  line.text("0").num(nzxs, 5).text("  CROSS-SECTION(S) MADE");
  unitio::write_line(unitio::kStdout, line.view());
  xit("WAVAMP", 0);
}

// Level l's values by recup2 from its record as read (recup2's refusals
// end the run there).
void unpack_level(std::int64_t l) {
  recup2(set.values_room(l), set.record(l));
  set.set_form(l, Form::kValues);
}

// The next "FOUR" record, for level l, into its room, as getfld2 reads it
// (the reader's refusals alike). With run.as_read a density-1 record of
// the run's shape is kept as read, its words taken as they stand (a
// negative zero is left as it is: its square is +0, and the real parts
// written are made +0 as ieeeup makes them), and a density-2 record of the
// run's shape, when the run computes the amplitudes ahead, is kept for
// held_packed_amplitudes. Any other record is unpacked by recup2 into the
// level's values. False at the end of the input.
bool read_level(const Run& run, std::int64_t l) {
  const std::span<std::int64_t> rec = set.record(l);
  bool ok = false;
  recget(1, run.kfour, -1, -1, -1, rec, SetStorage::kMaxData, ok);
  if (!ok) return false;
  Form held = Form::kValues;
  if (run.as_read) {
    const bool shape = rec[recformat::kDim1] == set.lm() && rec[recformat::kDim2] == set.nlat() &&
                       2 * set.nwds() <= SetStorage::kMaxData;
    if (shape && (rec[recformat::kNpack] == 1 || rec[recformat::kNpack] == -1)) {
      held = Form::kWords;
    } else if (shape && run.ahead &&
               (rec[recformat::kNpack] == 2 || rec[recformat::kNpack] == -2)) {
      held = Form::kPacked32;
    }
  }
  if (held == Form::kValues) {
    unpack_level(l);
  } else {
    set.set_form(l, held);
  }
  return true;
}

// The amplitudes of level l (from 0), from its values or its density-1
// words, with the floating-point traps held. True when the field raised
// one (an overflowing square, a signalling NaN): the set's records are
// then made the exact way, each record's amplitudes computed just before
// it is written, so that the trap ends the run at the record where it
// belongs, after every record before it.
bool held_level_amplitudes(std::int64_t l) {
  const HeldTraps held;
  const AmplitudeKernels& k = amplitude_kernels();
  if (set.form(l) == Form::kWords) {
    k.waves_words(set.words(l), set.lm(), set.nlat(), 0, set.lm(), 1, 0, set.amplitude_row(0, l),
                  set.first_wave(l));
  } else {
    k.waves(set.values(l), set.lm(), set.nlat(), 0, set.lm(), 1, 0, set.amplitude_row(0, l),
            set.first_wave(l));
  }
  return held.raised();
}

// Level l's amplitudes and the real parts of its first wave straight from
// the words of its density-2 record through the codec's view of it, with
// the floating-point traps held around the view's bounds and step and the
// amplitudes alike. True when that was done without an exception; false
// when the record is not one recup2 decodes that way (density2_view), or
// when something raised one: the record is then unpacked by recup2 itself
// and its amplitudes computed from its values (read_set), so that a trap
// of the decoding ends the run in recup2, where it belongs, and one of the
// amplitudes makes the set's records the exact way.
bool held_packed_amplitudes(std::int64_t l) {
  const HeldTraps held;
  packing::Density2View view;
  // The kernel takes the view's rows as the field's waves (its wave-0
  // rule clears the first coefficient of each): a record of the run's
  // shape has them.
  const bool decoded =
      density2_view(set.record(l), set.values_room(l).size(), view) && view.row == set.lm();
  if (decoded) {
    amplitude_kernels().waves32(view, set.lm(), set.nlat(), 0, set.lm(), 1, 0,
                                set.amplitude_row(0, l), set.first_wave(l));
  }
  return decoded && !held.raised();
}

// The levels kept as read unpacked by recup2 for the records made from
// their values: every such level for the exact way, the density-2 ones
// for the real parts of "FCOV" and "TRIP" (density-1 words give theirs as
// they stand). Their decoding raised nothing held, so it raises nothing
// here.
void unpack_held_levels(bool words_too) {
  for (std::int64_t l = 0; l < set.nlev(); ++l) {
    const Form f = set.form(l);
    if (f == Form::kPacked32 || (words_too && f == Form::kWords)) unpack_level(l);
  }
}

// A set as it is read: whether its records are to be made the exact way,
// and the label of its last record, from which the labels of its
// cross-sections are made.
struct ReadSet {
  bool exact;
  std::array<std::int64_t, recformat::kLabelWords> label;
};

// One set: level l's record in its room, and when the run computes them
// ahead, its amplitudes. Each record is unpacked by its own dimensions into
// what is left of the storage, so it can never be written beyond it; one
// of other dimensions is then refused, as is one not at the level of its
// place or not of the field of the set's first record.
ReadSet read_set(Run& run) {
  bool exact = !run.ahead;
  std::int64_t set_name = 0;  // name word of the set's first record
  for (std::int64_t l = 0; l < set.nlev(); ++l) {
    if (!read_level(run, l)) end_of_input(run, l);
    const std::span<const std::int64_t, recformat::kLabelWords> label = set.label(l);
    if (label[recformat::kDim1] != set.lm() || label[recformat::kDim2] != set.nlat()) {
      refuse(label,
             unitio::Line()
                 .text("DIMENSIONS DIFFER FROM ")
                 .num(set.lm())
                 .text(" x ")
                 .num(set.nlat())
                 .text(" OF THE FIRST RECORD"),
             -5);
    }
    // A set is one record of each level, in the order of the first, all of
    // one field: a record that is not (a level missing, the levels in
    // another order, the field changing) is never written under a label
    // that does not belong to its values.
    if (l == 0) set_name = label[recformat::kName];
    const std::int64_t level = lev[static_cast<std::size_t>(l)];
    if (label[recformat::kLevel] != level) {
      refuse(
          label,
          unitio::Line().text("RECORD ").num(l + 1).text(" OF A SET MUST BE AT LEVEL ").num(level),
          -7);
    }
    if (label[recformat::kName] != set_name) {
      unitio::Line tail;
      tail.text("RECORD ").num(l + 1).text(" OF A SET MUST BE NAMED ");
      put_chars(tail, set_name);
      refuse(label, tail.text(", AS ITS FIRST RECORD IS"), -7);
    }
    if (run.nzxs == 0) run.npack = std::min<std::int64_t>(label[recformat::kNpack], 2);
    if (set.form(l) == Form::kPacked32 && !held_packed_amplitudes(l)) unpack_level(l);
    if (run.ahead && set.form(l) != Form::kPacked32 && held_level_amplitudes(l)) exact = true;
  }
  ReadSet r{exact, {}};
  const std::span<const std::int64_t, recformat::kLabelWords> last = set.label(set.nlev() - 1);
  std::copy(last.begin(), last.end(), r.label.begin());
  // The records are made from the values the exact way, and for "FCOV" and
  // "TRIP" from their real parts.
  const std::int64_t name = r.label[recformat::kName];
  if (exact || name == run.kfcov || name == run.ktrip) unpack_held_levels(exact);
  return r;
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

// The real parts of wave m (from 0) of level l into g: from the first
// wave's real parts the kernels took ahead (`ahead`, m = 0), or from the
// level's values or density-1 words; those of words made +0 where
// negative zero, as ieeeup makes them.
void real_parts(std::int64_t m, std::int64_t l, bool ahead) {
  const std::int64_t nlat = set.nlat(), stride = 2 * set.lm();
  double* out = g.data();
  const bool words = set.form(l) == Form::kWords;
  if (ahead) {
    const double* re = set.first_wave(l);
    if (words) {
      for (std::int64_t j = 0; j < nlat; ++j) out[j] = as_unpacked(re[j]);
    } else {
      for (std::int64_t j = 0; j < nlat; ++j) out[j] = re[j];
    }
  } else if (words) {
    const std::int64_t* re = set.words(l) + 2 * m;
    for (std::int64_t j = 0; j < nlat; ++j) {
      out[j] = as_unpacked(std::bit_cast<double>(re[j * stride]));
    }
  } else {
    const double* re = set.values(l) + 2 * m;
    for (std::int64_t j = 0; j < nlat; ++j) out[j] = re[j * stride];
  }
}

// The cross-sections of the set, wave after wave, level after level: one
// record of one value per latitude each, and g holds SetStorage::kMaxLat of them. Their
// labels are made from the set's (its last record's): each record's
// label words set as the one before left them, a -1 leaving a word as it
// stands.
void write_cross_sections(Run& run, const ReadSet& s) {
  const std::int64_t nlev = set.nlev(), lm = set.lm(), nlat = set.nlat();
  if (lm > 0 && nlat > SetStorage::kMaxLat) {
    refuse(s.label, unitio::Line().num(nlat).text(" LATITUDES, ROOM FOR ").num(SetStorage::kMaxLat),
           -3);
  }
  std::copy(s.label.begin(), s.label.end(), obuf.begin());
  const std::int64_t name = s.label[recformat::kName];
  const bool real_field = name == run.kfcov || name == run.ktrip;
  const AmplitudeKernels& kernels = amplitude_kernels();
  for (std::int64_t m = 0; m < lm; ++m) {
    for (std::int64_t l = 0; l < nlev; ++l) {
      // The record's values: g, or when the amplitudes were made ahead
      // their row. They are packed without their decoded values, which
      // nothing looks at. The decoding would raise nothing more: the
      // values are amplitudes or real parts whose squares did not
      // overflow, finite and far below 2^1020 in magnitude, or NaNs and
      // infinities, on which a quantizing pack ends the run in its
      // extremes or as it quantizes them.
      std::span<const double> values = g;
      if (s.exact) kernels.row(set.values(l) + 2 * m, 2 * lm, nlat, g.data());
      if (m == 0 || real_field) {
        // The amplitudes are computed first in every case (ahead, or just
        // above), so that a square that overflows ends the run even here;
        // the barrier keeps the compiler from dropping them as overwritten.
        asm volatile("" ::: "memory");
        real_parts(m, l, m == 0 && !s.exact);
      } else if (!s.exact) {
        values = std::span<const double>(set.amplitude_row(m, l), static_cast<std::size_t>(nlat));
      }
      if (!s.exact) set.prefetch_row(l == nlev - 1 ? m + 1 : m, l == nlev - 1 ? 0 : l + 1);
      setlab(obuf, run.kzonl, m, obuf[recformat::kName], lev[static_cast<std::size_t>(l)], nlat, 1,
             0, run.npack);
      putfld2_const(2, values, obuf, SetStorage::kMaxLat);
    }
    ++run.nzxs;
  }
}

}  // namespace

void wavamp() {
  bind_units();
  Run run = first_field_shape();
  for (;;) {
    const ReadSet s = read_set(run);
    write_cross_sections(run, s);
  }
}
