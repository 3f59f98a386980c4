// The two passes over a record file that rec2nc and recplot share.
#include "recgrid.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <tuple>
#include <utility>

#include "jobenv/cli.h"
#include "jobenv/machtyp.h"
#include "jobenv/unitio.h"
#include "packing/recpack.h"
#include "recformat/label.h"
#include "recio/reader.h"
#include "toolkit.h"

namespace recgrid {

namespace {

using toolkit::word_text;

std::string num(std::int64_t v) { return std::to_string(v); }

// The line of a read that failed at record `r` (from 0) named `who`: a
// record here is a label and its data, two records of the file as the I/O
// layer counts them in its report, so both numbers are given.
std::string unreadable(const std::string& who, std::int64_t r) {
  return who + " (records " + num(2 * r + 1) + "-" + num(2 * r + 2) +
         " of the file: label and data) could not be read: it and every record after it are "
         "left out";
}

// A field as messages name it, its words escaped for the terminal.
std::string field_title(const Field& f) {
  return toolkit::shown(f.kind) + " " +
         (f.name.empty() ? std::string("(blank name)") : toolkit::shown(f.name));
}

// The problems of a scan are listed in file order: each is noted with the
// index of its record (holes after every record, field by field).
struct Notes {
  std::vector<std::pair<std::int64_t, std::string>> list;
  void add(std::int64_t record, std::string text) { list.emplace_back(record, std::move(text)); }
  void into(Scan& s) {
    std::stable_sort(list.begin(), list.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& n : list) s.problems.push_back(std::move(n.second));
    list.clear();
  }
};

// A "FOUR" field's steps timed by the file's grid record, where it gives
// a CF time (as soon as the field or the record is read, so that a pass
// that writes as it reads has it too).
void time_steps(const Scan& s, Field& f) {
  if (f.layout != Layout::four || !s.has_grid ||
      s.grid.step_units.find(" since ") == std::string::npos) {
    return;
  }
  f.step_units = s.grid.step_units;
  f.step_factor = s.grid.step_factor;
  f.calendar = s.grid.calendar;
}

bool is_text_kind(std::int64_t kind) {
  return kind == recformat::kLabl || kind == recformat::char_word("CHAR");
}

// More values than a file of `file_words` words can hold: 32 a word at the
// densest packing (and, whatever the file, more than half of what 64 bits
// count, so that the lengths derived from a count never wrap).
constexpr std::int64_t kMostValuesPerWord = 32;
bool more_values_than_file(std::int64_t values, std::int64_t file_words) {
  return values > INT64_MAX / 2 || values / kMostValuesPerWord > file_words;
}

// What a label says, once it is known to be one that can be true.
struct Checked {
  std::string fault;  // why the label cannot be true; empty when it can
  bool text = false;  // "LABL" or "CHAR" at density 0 or 1: characters
  // Without a fault, lblchk's record length (ibuf words) and value count.
  std::int64_t len = 0, nwds = 0;
};

// A label comes from the file and is checked before anything is sized by
// it (toolkit::label_fault: a density the library reads, dimensions not
// negative, the values counted without overflow, a data record the file
// can hold); then, as the record is laid out on a grid of dim1 x dim2
// (twice that for the complex kinds), its dimensions must count the values
// the codec sizes the record by: a "LABL" record holds 10 whatever its
// dimensions say.
Checked check_label(const Label& l, std::int64_t file_words) {
  Checked c;
  toolkit::LabelSize size;
  c.fault = toolkit::label_fault(l, file_words, size);
  if (!c.fault.empty()) return c;
  const std::int64_t word8 = l[recformat::kNpack], kind = l[recformat::kKind];
  std::int64_t npack = 0;
  lblchk(c.len, c.nwds, npack, l);
  c.text = is_text_kind(kind) && word8 >= -1 && word8 <= 1;
  if (c.text) return c;
  if (l[recformat::kDim1] == 0 || l[recformat::kDim2] == 0) {
    c.fault = "it holds no values";
    return c;
  }
  std::int64_t grid = 0;
  if (kind == recformat::kLabl &&
      (__builtin_mul_overflow(l[recformat::kDim1], l[recformat::kDim2], &grid) ||
       grid != size.values)) {
    c.fault = "its dimensions " + num(l[recformat::kDim1]) + " by " + num(l[recformat::kDim2]) +
              " are not the " + num(size.values) + " values a \"LABL\" record at density " +
              num(word8) + " holds";
  }
  return c;
}

// check_label of the records of a file, one after the other: what it says
// follows from the kind, the dimensions and the density alone (and the
// file's size), which the records of a field share, so a label that has
// them of the one before is not checked again.
class LabelChecks {
 public:
  explicit LabelChecks(std::int64_t file_words) : file_words_(file_words) {}
  const Checked& operator()(const Label& l) {
    const std::array<std::int64_t, 4> key = {l[recformat::kKind], l[recformat::kDim1],
                                             l[recformat::kDim2], l[recformat::kNpack]};
    if (!known_ || key != key_) {
      last_ = check_label(l, file_words_);
      key_ = key;
      known_ = true;
    }
    return last_;
  }

 private:
  std::int64_t file_words_;
  bool known_ = false;
  std::array<std::int64_t, 4> key_{};
  Checked last_;
};

// Holes named one by one, for each field; the rest are counted.
constexpr std::int64_t kHolesNamed = 20;

constexpr std::int64_t kZonlWord = recformat::char_word("ZONL");

// The fields of a file by kind, name and whether they hold text, and each
// record's place on its field's grid, worked out record by record in file
// order. The scan runs it with every problem noted and learns each field's
// first set; the second pass runs it again on the same labels with the
// grids known, and places every record where the scan did.
class Placer {
 public:
  Placer(Scan& s, bool scanning) : s_(s), scanning_(scanning) {
    if (scanning_) return;
    for (std::size_t fi = 0; fi < s_.fields.size(); ++fi) {
      const Field& f = s_.fields[fi];
      by_key_.emplace(std::make_tuple(f.kind_word, f.name_word, f.layout == Layout::text),
                      static_cast<int>(fi));
      Grid& g = grids_.emplace_back();
      if (!is_grid(f.layout)) continue;
      g.first_known = true;
      g.dropped = f.count == 0;
      if (g.dropped) continue;
      for (std::size_t w = 0; w < f.waves.size() && f.layout == Layout::zonl; ++w) {
        g.wave_at.emplace(f.waves[w], static_cast<std::int64_t>(w));
      }
      for (std::size_t v = 0; v < f.levels.size(); ++v) {
        g.level_at.emplace(f.levels[v], static_cast<std::int64_t>(v));
      }
      size_grid(f, g);
      (void)too_large(g, 1);  // the scan found it small enough; this sizes the sets
      g.order_at.assign(static_cast<std::size_t>(g.cells), -1);
    }
  }

  // The place of record r, whose label is l and l's check c; field -1 when
  // it has none.
  Place place(std::int64_t r, const Label& l) { return place(r, l, checks_(l)); }
  Place place(std::int64_t r, const Label& l, const Checked& c) {
    Place p;
    if (!c.fault.empty()) {
      if (scanning_) notes_.add(r, toolkit::record_name(r, l) + ": left out: " + c.fault);
      return p;
    }
    const auto key = std::make_tuple(l[recformat::kKind], l[recformat::kName], c.text);
    int fi = last_;
    if (fi < 0 || key != key_of(s_.fields[static_cast<std::size_t>(fi)])) {
      auto it = by_key_.find(key);
      if (it == by_key_.end()) {
        if (!scanning_) return p;  // not a field the scan found: the file changed
        it = by_key_.emplace(key, new_field(r, l, c.text)).first;
      }
      fi = last_ = it->second;
    }
    Field& f = s_.fields[static_cast<std::size_t>(fi)];
    if (!c.text && (l[recformat::kDim1] != f.dim1 || l[recformat::kDim2] != f.dim2)) {
      if (scanning_) {
        notes_.add(r, toolkit::record_name(r, l) + ": refused: " + num(l[recformat::kDim1]) +
                          " by " + num(l[recformat::kDim2]) + " values where " + field_title(f) +
                          " has " + num(f.dim1) + " by " + num(f.dim2) +
                          " (its first record is record " + num(f.first_record + 1) + ")");
      }
      return p;
    }
    if (scanning_ && std::find(f.densities.begin(), f.densities.end(), l[recformat::kNpack]) ==
                         f.densities.end()) {
      f.densities.push_back(l[recformat::kNpack]);
    }
    Grid& g = grids_[static_cast<std::size_t>(fi)];
    if (is_grid(f.layout)) {
      if (!on_grid(r, l, fi, f, g, p)) return Place{};
    } else {
      p.field = fi;
      p.index = g.set++;
      if (scanning_) {
        f.count = g.set;
        if (f.layout != Layout::text) {
          f.record_steps.push_back(l[recformat::kNstep]);
          f.record_levels.push_back(l[recformat::kLevel]);
          f.record_extras.push_back(l[recformat::kExtra]);
        }
      }
    }
    if (scanning_) {
      g.max_words = std::max(g.max_words, c.len - 8);
      g.max_values = std::max(g.max_values, c.nwds);
      ++g.placed;
    }
    return p;
  }

  void note(std::int64_t r, std::string text) { notes_.add(r, std::move(text)); }

  // The scan's end: every field's grid closed, its holes named, the
  // problems in order, the sizes of the buffers of the second pass.
  void finish() {
    for (std::size_t fi = 0; fi < s_.fields.size(); ++fi) {
      Field& f = s_.fields[fi];
      Grid& g = grids_[fi];
      if (is_grid(f.layout)) {
        if (!g.first_known) know_first_set(f, g);
        if (!g.dropped && g.any) {
          end_set(f, g);
          f.count = g.set + 1;
        }
        if (g.holes > kHolesNamed) {
          g.hole_notes.push_back(field_title(f) + ": " + num(g.holes - kHolesNamed) +
                                 " more places of its sets have no record (their values are "
                                 "missing)");
        }
      }
      if (f.count == 0) continue;
      s_.placed += g.placed;
      s_.max_words = std::max(s_.max_words, g.max_words);
      s_.max_values = std::max(s_.max_values, g.max_values);
    }
    notes_.into(s_);
    for (Grid& g : grids_) {
      for (std::string& n : g.hole_notes) s_.problems.push_back(std::move(n));
    }
  }

 private:
  struct Grid {
    // The waves (steps, "ZONL" only) and levels of the first set, by value.
    std::map<std::int64_t, std::int64_t> wave_at, level_at;
    // The first set's places in file order (wave word, level word, place,
    // and the place's wave and level indices), and each place's position
    // there: a set that comes in the first set's order is placed without a
    // look-up.
    std::vector<std::array<std::int64_t, 5>> order;
    std::vector<std::int64_t> order_at;
    std::size_t next = 0;
    std::set<std::pair<std::int64_t, std::int64_t>> first_keys;       // scan: the first set's
    std::vector<std::pair<std::int64_t, std::int64_t>> first_places;  // scan: wave, level
    bool first_known = false, dropped = false, stopped = false, any = false;
    std::int64_t nw = 1, nl = 0, per_cell = 0, cells = 0, per_set = 0;
    std::vector<char> now;  // the places of the current set that have their record
    std::int64_t set = 0;   // the current set (grids) or the next record's index (others)
    std::int64_t holes = 0, placed = 0, max_words = 0, max_values = 0;
    std::vector<std::string> hole_notes;
  };

  static bool is_grid(Layout l) { return l == Layout::zonl || l == Layout::four; }
  static std::tuple<std::int64_t, std::int64_t, bool> key_of(const Field& f) {
    return std::make_tuple(f.kind_word, f.name_word, f.layout == Layout::text);
  }

  // A field begun by record r; the layout comes from its first record.
  int new_field(std::int64_t r, const Label& l, bool text) {
    Field f;
    f.kind_word = l[recformat::kKind];
    f.name_word = l[recformat::kName];
    f.kind = word_text(l[recformat::kKind]);
    f.name = word_text(l[recformat::kName]);
    f.dim1 = l[recformat::kDim1];
    f.dim2 = l[recformat::kDim2];
    f.first_record = r;
    f.layout = text                                                           ? Layout::text
               : l[recformat::kKind] == recformat::kFour                      ? Layout::four
               : l[recformat::kKind] == kZonlWord && l[recformat::kDim2] == 1 ? Layout::zonl
               : l[recformat::kKind] == recformat::kSpec                      ? Layout::complex
                                                                              : Layout::generic;
    f.nlat = f.layout == Layout::four ? f.dim2 : f.dim1;
    time_steps(s_, f);
    s_.fields.push_back(std::move(f));
    grids_.emplace_back();
    return static_cast<int>(s_.fields.size() - 1);
  }

  void size_grid(const Field& f, Grid& g) {
    const bool zonl = f.layout == Layout::zonl;
    g.nw = zonl ? static_cast<std::int64_t>(f.waves.size()) : 1;
    g.nl = static_cast<std::int64_t>(f.levels.size());
    g.per_cell = zonl ? f.dim1 : 2 * f.dim1 * f.dim2;
  }
  // The grid, holes included, holds no more values than the file could.
  bool too_large(Grid& g, std::int64_t sets) const {
    std::int64_t v = 0;
    return __builtin_mul_overflow(g.nw, g.nl, &g.cells) ||
           __builtin_mul_overflow(g.cells, g.per_cell, &g.per_set) ||
           __builtin_mul_overflow(g.per_set, sets, &v) || more_values_than_file(v, s_.file_words);
  }

  // The first set known (a place of it came again, or the field ended): a
  // field whose first set spans more values than the file holds is left
  // out whole; otherwise its records are the grid's set 0.
  void know_first_set(Field& f, Grid& g) {
    g.first_known = true;
    g.first_keys.clear();
    size_grid(f, g);
    const bool zonl = f.layout == Layout::zonl;
    if (too_large(g, 1)) {
      notes_.add(f.first_record, field_title(f) + ": left out: its first set spans " +
                                     (zonl ? num(g.nw) + " waves by " : std::string()) + num(g.nl) +
                                     " levels of " + num(g.per_cell) +
                                     " values a record, more values than the file holds");
      f.waves.clear();
      f.levels.clear();
      f.sets.clear();
      g = Grid{};
      g.first_known = g.dropped = true;
      return;
    }
    if (!zonl) {
      for (std::int64_t m = 0; m < f.dim1; ++m) f.waves.push_back(m);
    }
    g.now.assign(static_cast<std::size_t>(g.cells), 0);
    g.order_at.assign(static_cast<std::size_t>(g.cells), -1);
    for (std::size_t i = 0; i < g.first_places.size(); ++i) {
      const auto [w, v] = g.first_places[i];
      const std::int64_t cell = w * g.nl + v;
      g.now[static_cast<std::size_t>(cell)] = 1;
      g.order[i][2] = cell;
      g.order[i][3] = w;
      g.order[i][4] = v;
      g.order_at[static_cast<std::size_t>(cell)] = static_cast<std::int64_t>(i);
    }
    g.first_places.clear();
  }

  // The holes of the current set named (the scan) and a new set begun.
  void end_set(Field& f, Grid& g) {
    if (!scanning_) return;
    const bool zonl = f.layout == Layout::zonl;
    for (std::int64_t w = 0; w < g.nw; ++w) {
      for (std::int64_t v = 0; v < g.nl; ++v) {
        if (g.now[static_cast<std::size_t>(w * g.nl + v)] != 0) continue;
        if (++g.holes > kHolesNamed) continue;
        g.hole_notes.push_back(
            field_title(f) + " set " + num(g.set) + ": no record for " +
            (zonl ? "wave " + num(f.waves[static_cast<std::size_t>(w)]) + " " : std::string()) +
            "level " + num(f.levels[static_cast<std::size_t>(v)]) + " (its values are missing)");
      }
    }
  }

  // Places a record of a "ZONL" or "FOUR" field: the waves and levels of
  // its first set, a set ending where a place already taken in it comes
  // again.
  bool on_grid(std::int64_t r, const Label& l, int fi, Field& f, Grid& g, Place& p) {
    if (g.dropped || g.stopped) return false;
    const bool zonl = f.layout == Layout::zonl;
    const std::int64_t wave_word = zonl ? l[recformat::kNstep] : 0,
                       level_word = l[recformat::kLevel];
    if (!g.first_known) {
      if (g.first_keys.insert({wave_word, level_word}).second) {
        // One more place of the first set: set 0.
        std::int64_t w = 0;
        if (zonl) {
          const auto [it, made] =
              g.wave_at.emplace(wave_word, static_cast<std::int64_t>(f.waves.size()));
          if (made) f.waves.push_back(wave_word);
          w = it->second;
        }
        const auto [it, made] =
            g.level_at.emplace(level_word, static_cast<std::int64_t>(f.levels.size()));
        if (made) f.levels.push_back(level_word);
        g.first_places.emplace_back(w, it->second);
        g.order.push_back({wave_word, level_word, 0, 0, 0});
        g.any = true;
        p = Place{fi, 0, w, it->second};
        count_in_set(f, g, l);
        return true;
      }
      know_first_set(f, g);
      if (g.dropped) return false;
    }
    // Where the record goes: the place after the last one in the first
    // set's order, or looked up.
    std::int64_t cell = -1, w = 0, v = 0;
    if (g.next < g.order.size() && g.order[g.next][0] == wave_word &&
        g.order[g.next][1] == level_word && g.order[g.next][2] >= 0) {
      cell = g.order[g.next][2];
      w = g.order[g.next][3];
      v = g.order[g.next][4];
    } else {
      const auto wi = zonl ? g.wave_at.find(wave_word) : g.wave_at.end();
      const auto vi = g.level_at.find(level_word);
      if ((zonl && wi == g.wave_at.end()) || vi == g.level_at.end()) {
        if (scanning_) {
          notes_.add(r, toolkit::record_name(r, l) + ": refused: " +
                            (zonl ? "wave " + num(wave_word) + " level " + num(level_word) +
                                        " is not one of the waves and levels"
                                  : "level " + num(level_word) + " is not one of the levels") +
                            " of the first set of " + field_title(f));
        }
        return false;
      }
      w = zonl ? wi->second : 0;
      v = vi->second;
      cell = w * g.nl + v;
    }
    if (!scanning_ && g.order.size() < static_cast<std::size_t>(g.cells) && g.set == 0 &&
        g.order_at[static_cast<std::size_t>(cell)] < 0) {
      // The second pass learns the first set's order as it reads it.
      g.order_at[static_cast<std::size_t>(cell)] = static_cast<std::int64_t>(g.order.size());
      g.order.push_back({wave_word, level_word, cell, w, v});
    }
    const std::int64_t at = g.order_at[static_cast<std::size_t>(cell)];
    g.next = at < 0 ? g.order.size() : static_cast<std::size_t>(at) + 1;
    if (g.now.empty()) g.now.assign(static_cast<std::size_t>(g.cells), 0);
    char& taken = g.now[static_cast<std::size_t>(cell)];
    if (taken != 0) {
      const bool last = scanning_ ? too_large(g, g.set + 2) : g.set + 1 >= f.count;
      if (last) {
        if (scanning_) {
          notes_.add(r, toolkit::record_name(r, l) + ": left out with every record of " +
                            field_title(f) + " after it: its sets of " + num(g.per_set) +
                            " values make more values than the file holds");
        }
        g.stopped = true;
        return false;
      }
      end_set(f, g);
      std::fill(g.now.begin(), g.now.end(), 0);
      ++g.set;
    }
    taken = 1;
    g.any = true;
    p = Place{fi, g.set, w, v};
    count_in_set(f, g, l);
    return true;
  }

  // The scan counts each set's records and the steps they carry.
  void count_in_set(Field& f, Grid& g, const Label& l) {
    if (!scanning_) return;
    if (f.sets.size() <= static_cast<std::size_t>(g.set)) f.sets.emplace_back();
    Field::Set& t = f.sets.back();
    ++t.records;
    if (t.steps.empty() ||
        (f.layout == Layout::four &&
         std::find(t.steps.begin(), t.steps.end(), l[recformat::kNstep]) == t.steps.end())) {
      t.steps.push_back(l[recformat::kNstep]);
    }
  }

  Scan& s_;
  const bool scanning_;
  LabelChecks checks_{s_.file_words};
  Notes notes_;
  std::map<std::tuple<std::int64_t, std::int64_t, bool>, int> by_key_;
  std::vector<Grid> grids_;
  int last_ = -1;
};

}  // namespace

// The most words of a record's data that scan_taking reads for its caller:
// a larger record is passed over, and the pass hands over nothing more.
constexpr std::int64_t kMostTakenWords = std::int64_t{1} << 23;
constexpr std::int64_t kCharWord = recformat::kChar;
constexpr std::int64_t kGridWord = recformat::char_word(kGridName);

void scan_taking(int unit, std::int64_t file_words, Scan& s, const PassTake& take, bool& all_taken,
                 const Locate& locate) {
  s = Scan{};
  s.file_words = file_words;
  Placer placer(s, true);
  LabelChecks checks(file_words);
  std::vector<std::int64_t> ibuf(16, 0);
  std::vector<double> values;
  bool taking = static_cast<bool>(take);
  Label l;
  for (;;) {
    // The label alone, then its data record read or passed over: the
    // outcome is fbuffin(unit, ibuf, -8, ...)'s either way, so that the
    // scan is the same whether or not values are taken.
    std::int64_t k = 0, len = 0;
    const std::int64_t offset = locate ? unitio::tell_unit(unit) : 0;
    fbuffin(-unit, ibuf, -8, k, len);
    if (k == 0) break;
    if (k < 0) {
      std::copy_n(ibuf.begin(), 8, l.begin());
      std::int64_t nwds = 0;
      bool want = false, whole = false;
      const Checked& checked = checks(l);
      // The first grid record's text is read whatever the caller takes:
      // the plan of the file follows it.
      const bool grid = !s.has_grid && s.grid_fault.empty() && checked.fault.empty() &&
                        checked.text && l[recformat::kKind] == kCharWord &&
                        l[recformat::kName] == kGridWord;
      if ((taking || grid) && checked.fault.empty()) {
        len = checked.len;
        nwds = checked.nwds;
        want = len - 8 <= kMostTakenWords;
        if (want && ibuf.size() < static_cast<std::size_t>(len) + 16) {
          ibuf.resize(static_cast<std::size_t>(len) + 16);
        }
      }
      fbuffin_data(-unit, ibuf, want ? static_cast<std::int64_t>(ibuf.size()) : 0, k, len, whole);
      if (k < 2) {
        const std::int64_t r = s.records++;
        const Place p = placer.place(r, l, checked);
        if (locate) locate(Located{r, offset, &l, p});
        if (grid && want && whole) {
          std::string why;
          s.has_grid = read_grid_record(ibuf, s.grid, why);
          if (!s.has_grid) s.grid_fault = why.empty() ? "not a grid record" : why;
          for (Field& f : s.fields) time_steps(s, f);
        } else if (grid) {
          s.grid_fault = "its text cannot be read";
        }
        if (!taking || p.field < 0) continue;
        if (!whole) {
          // Placed, but its values are not here: the caller's pass cannot be whole.
          taking = false;
          continue;
        }
        Record rec{r, p, ibuf, {}};
        if (s.fields[static_cast<std::size_t>(p.field)].layout != Layout::text) {
          if (values.size() < static_cast<std::size_t>(nwds)) {
            values.resize(static_cast<std::size_t>(nwds));
          }
          recup2(values, ibuf);
          rec.values = std::span<const double>(values.data(), static_cast<std::size_t>(nwds));
        }
        taking = take(rec);
        continue;
      }
    }
    s.complete = false;
    placer.note(s.records, unreadable("record " + num(s.records + 1), s.records));
    break;
  }
  placer.finish();
  all_taken = taking;
}

Scan scan(int unit, std::int64_t file_words) {
  Scan s;
  bool all_taken = false;
  scan_taking(unit, file_words, s, {}, all_taken);
  return s;
}

bool read_values(int unit, Scan& s, const Take& take) {
  unitio::rewind_unit(unit);
  std::vector<std::int64_t> ibuf(static_cast<std::size_t>(s.max_words) + 16, 0);
  std::vector<double> values(static_cast<std::size_t>(std::max<std::int64_t>(s.max_values, 1)));
  Placer placer(s, false);
  Label l;
  for (std::int64_t r = 0; r < s.records; ++r) {
    std::int64_t k = 0, len = 0;
    bool ok = false;
    // The label alone, its data record left for the decision.
    fbuffin(-unit, ibuf, -8, k, len);
    if (k == -2) {
      std::copy_n(ibuf.begin(), 8, l.begin());
      const Place p = placer.place(r, l);
      const bool beyond =
          p.field >= 0 && p.index >= s.fields[static_cast<std::size_t>(p.field)].count;
      if (beyond) {
        // Not what the scan read: the file changed between the passes.
      } else if (p.field < 0) {
        if (unitio::skip_record(unit) == unitio::Io::ok) continue;
      } else {
        std::int64_t nwds = 0, npack = 0;
        lblchk(len, nwds, npack, ibuf);
        if (len - 8 <= s.max_words) {
          fbuffin(-unit, ibuf, static_cast<std::int64_t>(ibuf.size()), k, len);
          ok = k < 0;
        }
        if (ok) {
          const Field& f = s.fields[static_cast<std::size_t>(p.field)];
          Record rec{r, p, ibuf, {}};
          if (f.layout != Layout::text) {
            recup2(values, ibuf);
            rec.values = std::span<const double>(values.data(), static_cast<std::size_t>(nwds));
          }
          if (!take(rec)) return true;
          continue;
        }
      }
    }
    s.complete = false;
    if (!s.read_failure_noted) {
      s.read_failure_noted = true;
      s.problems.push_back(
          unreadable(k == -2 ? toolkit::record_name(r, l) : "record " + num(r + 1), r));
    }
    return false;
  }
  return true;
}

std::string record_text(std::span<const std::int64_t> ibuf, std::int64_t nwds) {
  return toolkit::data_chars(ibuf, 0, nwds);
}

namespace {

// Why the input is refused, "" when it is not (open_input's refusals).
std::string open_fault(const std::string& path, const std::string& out, char forced,
                       std::string_view same_file_tail, bool scan_now, int unit, Input& input) {
  struct stat sin {};
  if (::stat(path.c_str(), &sin) != 0) return path + ": " + std::strerror(errno);
  if (S_ISDIR(sin.st_mode)) return path + ": is a folder, not a record file";
  // Both passes read the input from its start: a pipe or a device could
  // give its records once only, and a file is bounded by its size.
  if (!S_ISREG(sin.st_mode)) {
    return path + ": is not a regular file; its records are read twice (write it to a file first)";
  }
  struct stat sout {};
  if (::stat(out.c_str(), &sout) == 0 && sin.st_dev == sout.st_dev && sin.st_ino == sout.st_ino) {
    return out + ": is the input file; " + std::string(same_file_tail);
  }
  // A file of another kind by its first bytes (the netCDF file of a
  // conversion, given back in the record file's place) is named for what
  // it is, before the reader reports a length field that does not fit.
  if (const std::string_view kind = unitio::foreign_kind(path); !kind.empty()) {
    return path + ": is " + std::string(kind) + ", not a record file";
  }
  // One open, whose first bytes give the byte order.
  const toolkit::InputOrder order = toolkit::open_record_input(unit, path, forced);
  const char* env = std::getenv("GFORTRAN_CONVERT_UNIT");
  input.order = order.why == std::string_view("from GFORTRAN_CONVERT_UNIT")
                    ? std::string("GFORTRAN_CONVERT_UNIT=") + env
                    : std::string(order.name());
  input.file_words = static_cast<std::int64_t>(sin.st_size / 8);
  if (!scan_now) return "";
  input.scan = scan(unit, input.file_words);
  return scanned_fault(input, path);
}

}  // namespace

std::string scanned_fault(const Input& input, const std::string& path) {
  // Not one record read: the file is not a record file that can be read
  // (the layer has said why); an empty file is one of no record.
  if (input.scan.records == 0 && !input.scan.complete) {
    return path + ": cannot be read as a record file (its first record fails: reported above)";
  }
  return "";
}

Input open_input(const std::string& path, const std::string& out, char forced,
                 std::string_view same_file_tail, bool scan_now, int unit) {
  Input input;
  const std::string why = open_fault(path, out, forced, same_file_tail, scan_now, unit, input);
  if (!why.empty()) toolkit::fail(toolkit::shown(why));
  return input;
}

void check_scanned(const Input& input, const std::string& path) {
  if (const std::string why = scanned_fault(input, path); !why.empty()) {
    toolkit::fail(toolkit::shown(why));
  }
}

Input open_input(const std::string& path, const std::string& out, char forced,
                 std::string_view same_file_tail, void (*refuse)(const std::string& why),
                 bool scan_now, int unit) {
  Input input;
  const std::string why = open_fault(path, out, forced, same_file_tail, scan_now, unit, input);
  if (!why.empty()) {
    refuse(why);
    std::abort();  // refuse does not return
  }
  return input;
}

void check_scanned(const Input& input, const std::string& path,
                   void (*refuse)(const std::string& why)) {
  if (const std::string why = scanned_fault(input, path); !why.empty()) {
    refuse(why);
    std::abort();  // refuse does not return
  }
}

}  // namespace recgrid
