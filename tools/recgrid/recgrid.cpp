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
#include "recfile/reader.h"
#include "recformat/label.h"
#include "toolkit.h"

namespace recgrid {

namespace {

using toolkit::word_text;

std::string num(std::int64_t v) { return std::to_string(v); }

// A field as messages name it, its words escaped for the terminal.
std::string field_title(const Field& f) {
  return toolkit::shown(f.kind) + " " +
         (f.name.empty() ? std::string("(blank name)") : toolkit::shown(f.name));
}

// The problems of a scan are listed in file order: each is noted with the
// index of its record (holes after every record).
std::vector<std::int64_t> g_note_order;
constexpr std::int64_t kAfterRecords = INT64_MAX;

void note(Scan& s, std::int64_t record, std::string text) {
  s.problems.push_back(std::move(text));
  g_note_order.push_back(record);
}

void sort_notes(Scan& s) {
  std::vector<std::size_t> idx(s.problems.size());
  for (std::size_t i = 0; i < idx.size(); ++i) idx[i] = i;
  std::stable_sort(idx.begin(), idx.end(),
                   [](std::size_t a, std::size_t b) { return g_note_order[a] < g_note_order[b]; });
  std::vector<std::string> sorted;
  for (std::size_t i : idx) sorted.push_back(std::move(s.problems[i]));
  s.problems = std::move(sorted);
  g_note_order.clear();
}

bool is_text_kind(std::int64_t kind) { return kind == nc4to8("LABL") || kind == nc4to8("CHAR"); }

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
  const std::int64_t word8 = l[kNpack], kind = l[kKind];
  c.text = is_text_kind(kind) && word8 >= -1 && word8 <= 1;
  if (c.text) return c;
  if (l[kDim1] == 0 || l[kDim2] == 0) {
    c.fault = "it holds no values";
    return c;
  }
  std::int64_t grid = 0;
  if (kind == recformat::kLabl &&
      (__builtin_mul_overflow(l[kDim1], l[kDim2], &grid) || grid != size.values)) {
    c.fault = "its dimensions " + num(l[kDim1]) + " by " + num(l[kDim2]) + " are not the " +
              num(size.values) + " values a \"LABL\" record at density " + num(word8) + " holds";
  }
  return c;
}

// Holes named one by one, for each field; the rest are counted.
constexpr std::int64_t kHolesNamed = 20;

// Places the records of a "ZONL" or "FOUR" field on its grid: the waves
// (steps, "ZONL" only) and levels of the first set, a set ending where a
// place already taken in it comes again. The grid, holes included, holds no
// more values than the file could: a field whose first set spans more
// waves and levels, or whose sets more values, is left out whole.
void place_on_grid(Scan& s, int fi, const std::vector<std::int64_t>& recs,
                   std::int64_t file_words) {
  Field& f = s.fields[static_cast<std::size_t>(fi)];
  const bool zonl = f.layout == Layout::zonl;
  auto key = [&](std::int64_t r) {
    const Label& l = s.labels[static_cast<std::size_t>(r)];
    return std::make_pair(zonl ? l[kNstep] : 0, l[kLevel]);
  };
  std::map<std::int64_t, std::int64_t> wave_at, level_at;  // index in waves, levels
  std::set<std::pair<std::int64_t, std::int64_t>> first;
  for (std::int64_t r : recs) {
    if (!first.insert(key(r)).second) break;
    const Label& l = s.labels[static_cast<std::size_t>(r)];
    if (zonl && wave_at.emplace(l[kNstep], static_cast<std::int64_t>(f.waves.size())).second) {
      f.waves.push_back(l[kNstep]);
    }
    if (level_at.emplace(l[kLevel], static_cast<std::int64_t>(f.levels.size())).second) {
      f.levels.push_back(l[kLevel]);
    }
  }
  // The values of one cell of the grid (a record) and of one set; the
  // labels were checked, so a record's values are few enough to count.
  const std::int64_t nw = zonl ? static_cast<std::int64_t>(f.waves.size()) : 1;
  const std::int64_t nl = static_cast<std::int64_t>(f.levels.size());
  const std::int64_t per_cell = zonl ? f.dim1 : 2 * f.dim1 * f.dim2;
  std::int64_t cells = 0, per_set = 0;
  auto too_large = [&](std::int64_t sets) {
    std::int64_t v = 0;
    return __builtin_mul_overflow(nw, nl, &cells) ||
           __builtin_mul_overflow(cells, per_cell, &per_set) ||
           __builtin_mul_overflow(per_set, sets, &v) || more_values_than_file(v, file_words);
  };
  if (too_large(1)) {
    note(s, recs.front(),
         field_title(f) + ": left out: its first set spans " +
             (zonl ? num(nw) + " waves by " : std::string()) + num(nl) + " levels of " +
             num(per_cell) + " values a record, more values than the file holds");
    f.waves.clear();
    f.levels.clear();
    return;
  }
  if (!zonl) {
    for (std::int64_t m = 0; m < f.dim1; ++m) f.waves.push_back(m);
  }
  auto index_of = [](const std::map<std::int64_t, std::int64_t>& m, std::int64_t x) {
    const auto it = m.find(x);
    return it == m.end() ? std::int64_t{-1} : it->second;
  };
  std::vector<std::vector<char>> filled;
  std::vector<char> now(static_cast<std::size_t>(cells), 0);
  std::int64_t set = 0;
  bool any = false;
  for (std::int64_t r : recs) {
    const Label& l = s.labels[static_cast<std::size_t>(r)];
    const std::int64_t w = zonl ? index_of(wave_at, l[kNstep]) : 0;
    const std::int64_t v = index_of(level_at, l[kLevel]);
    if (w < 0 || v < 0) {
      note(s, r,
           record_name(r, l) + ": refused: " +
               (zonl ? "wave " + num(l[kNstep]) + " level " + num(l[kLevel]) +
                           " is not one of the waves and levels"
                     : "level " + num(l[kLevel]) + " is not one of the levels") +
               " of the first set of " + field_title(f));
      continue;
    }
    char& cell = now[static_cast<std::size_t>(w * nl + v)];
    if (cell != 0) {
      if (too_large(set + 2)) {
        note(s, r,
             record_name(r, l) + ": left out with every record of " + field_title(f) +
                 " after it: its sets of " + num(per_set) +
                 " values make more values than the file holds");
        break;
      }
      filled.push_back(now);
      std::fill(now.begin(), now.end(), 0);
      ++set;
    }
    cell = 1;
    any = true;
    Place& p = s.places[static_cast<std::size_t>(r)];
    p.field = fi;
    p.index = set;
    p.wave = w;
    p.level = v;
  }
  if (any) filled.push_back(now);
  f.count = static_cast<std::int64_t>(filled.size());
  std::int64_t holes = 0;
  for (std::size_t t = 0; t < filled.size(); ++t) {
    for (std::int64_t w = 0; w < nw; ++w) {
      for (std::int64_t v = 0; v < nl; ++v) {
        if (filled[t][static_cast<std::size_t>(w * nl + v)] != 0) continue;
        if (++holes > kHolesNamed) continue;
        note(
            s, kAfterRecords,
            field_title(f) + " set " + num(static_cast<std::int64_t>(t)) + ": no record for " +
                (zonl ? "wave " + num(f.waves[static_cast<std::size_t>(w)]) + " " : std::string()) +
                "level " + num(f.levels[static_cast<std::size_t>(v)]) +
                " (its values are missing)");
      }
    }
  }
  if (holes > kHolesNamed) {
    note(s, kAfterRecords,
         field_title(f) + ": " + num(holes - kHolesNamed) +
             " more places of its sets have no record (their values are missing)");
  }
}

}  // namespace

std::string record_name(std::int64_t index, const Label& label) {
  return toolkit::record_name(index, label);
}

Scan scan(int unit, std::int64_t file_words) {
  Scan s;
  std::array<std::int64_t, 16> ibuf{};
  for (;;) {
    std::int64_t k = 0, len = 0;
    fbuffin(unit, ibuf, -8, k, len);
    if (k == 0) break;
    if (k > 0) {
      s.complete = false;
      note(s, static_cast<std::int64_t>(s.labels.size()),
           "record " + num(static_cast<std::int64_t>(s.labels.size()) + 1) +
               " could not be read: it and every record after it are left out");
      break;
    }
    Label l;
    std::copy_n(ibuf.begin(), 8, l.begin());
    s.labels.push_back(l);
  }
  s.places.resize(s.labels.size());

  // Fields by kind, name and whether they hold text, in order of first
  // appearance; the layout comes from the field's first record.
  std::map<std::tuple<std::int64_t, std::int64_t, bool>, int> by_key;
  std::vector<std::vector<std::int64_t>> members;
  const std::int64_t kfour = nc4to8("FOUR"), kzonl = nc4to8("ZONL"), kspec = nc4to8("SPEC");
  for (std::size_t i = 0; i < s.labels.size(); ++i) {
    const Label& l = s.labels[i];
    const std::int64_t r = static_cast<std::int64_t>(i);
    const Checked c = check_label(l, file_words);
    if (!c.fault.empty()) {
      note(s, r, record_name(r, l) + ": left out: " + c.fault);
      continue;
    }
    const bool text = c.text;
    const auto key = std::make_tuple(l[kKind], l[kName], text);
    auto it = by_key.find(key);
    if (it == by_key.end()) {
      Field f;
      f.kind_word = l[kKind];
      f.name_word = l[kName];
      f.kind = word_text(l[kKind]);
      f.name = word_text(l[kName]);
      f.dim1 = l[kDim1];
      f.dim2 = l[kDim2];
      f.layout = text                                 ? Layout::text
                 : l[kKind] == kfour                  ? Layout::four
                 : l[kKind] == kzonl && l[kDim2] == 1 ? Layout::zonl
                 : l[kKind] == kspec                  ? Layout::complex
                                                      : Layout::generic;
      f.nlat = f.layout == Layout::four ? f.dim2 : f.dim1;
      it = by_key.emplace(key, static_cast<int>(s.fields.size())).first;
      s.fields.push_back(f);
      members.emplace_back();
    }
    Field& f = s.fields[static_cast<std::size_t>(it->second)];
    if (!text && (l[kDim1] != f.dim1 || l[kDim2] != f.dim2)) {
      note(s, r,
           record_name(r, l) + ": refused: " + num(l[kDim1]) + " by " + num(l[kDim2]) +
               " values where " + field_title(f) + " has " + num(f.dim1) + " by " + num(f.dim2) +
               " (its first record is record " +
               num(f.records.empty() ? r + 1 : f.records.front() + 1) + ")");
      continue;
    }
    if (std::find(f.densities.begin(), f.densities.end(), l[kNpack]) == f.densities.end()) {
      f.densities.push_back(l[kNpack]);
    }
    f.records.push_back(r);
    members[static_cast<std::size_t>(it->second)].push_back(r);
  }

  for (std::size_t fi = 0; fi < s.fields.size(); ++fi) {
    Field& f = s.fields[fi];
    if (f.layout == Layout::zonl || f.layout == Layout::four) {
      place_on_grid(s, static_cast<int>(fi), members[fi], file_words);
    } else {
      for (std::int64_t r : members[fi]) {
        Place& p = s.places[static_cast<std::size_t>(r)];
        p.field = static_cast<int>(fi);
        p.index = f.count++;
      }
    }
    // The records that stay on the grid.
    std::vector<std::int64_t> kept;
    for (std::int64_t r : f.records) {
      if (s.places[static_cast<std::size_t>(r)].field >= 0) kept.push_back(r);
    }
    f.records = kept;
  }
  for (std::size_t i = 0; i < s.labels.size(); ++i) {
    if (s.places[i].field < 0) continue;
    std::int64_t len = 0, nwds = 0, npack = 0;
    lblchk(len, nwds, npack, s.labels[i]);
    s.max_words = std::max(s.max_words, len - 8);
    s.max_values = std::max(s.max_values, nwds);
  }
  sort_notes(s);
  return s;
}

bool read_values(int unit, Scan& s, const Take& take) {
  unitio::rewind_unit(unit);
  std::vector<std::int64_t> ibuf(static_cast<std::size_t>(s.max_words) + 16, 0);
  std::vector<double> values(static_cast<std::size_t>(std::max<std::int64_t>(s.max_values, 1)));
  const std::int64_t knext = nc4to8("NEXT");
  for (std::size_t i = 0; i < s.labels.size(); ++i) {
    const std::int64_t r = static_cast<std::int64_t>(i);
    if (s.places[i].field < 0) {
      std::int64_t k = 0, len = 0;
      fbuffin(unit, ibuf, -8, k, len);
      if (k < 0) continue;
    } else {
      bool ok = false;
      recget(unit, -1, -1, knext, -1, ibuf, s.max_words, ok);
      if (ok && std::equal(s.labels[i].begin(), s.labels[i].end(), ibuf.begin())) {
        const Field& f = s.fields[static_cast<std::size_t>(s.places[i].field)];
        if (f.layout == Layout::text) {
          take(r, ibuf, {});
        } else {
          std::int64_t len = 0, nwds = 0, npack = 0;
          lblchk(len, nwds, npack, ibuf);
          recup2(values, ibuf);
          take(r, ibuf, std::span<const double>(values.data(), static_cast<std::size_t>(nwds)));
        }
        continue;
      }
    }
    s.complete = false;
    s.problems.push_back(record_name(r, s.labels[i]) +
                         ": could not be read: it and every record after it are left out");
    return false;
  }
  return true;
}

std::string record_text(std::span<const std::int64_t> ibuf, std::int64_t nwds) {
  std::string t;
  for (std::int64_t w = 0; w < nwds && kLabelWords + static_cast<std::size_t>(w) < ibuf.size();
       ++w) {
    char c[8];
    std::memcpy(c, &ibuf[kLabelWords + static_cast<std::size_t>(w)], 8);
    t.append(c, 8);
  }
  return t;
}

void start_tool(int argc, const char* const* argv, const unitio::ProgramHelp& help) {
  unitio::answer_help_or_version(argc, argv, help);
  unitio::start_run(argc, argv);
  unitio::disable_fp_traps();
}

Input open_input(const std::string& path, const std::string& out, char forced,
                 std::string_view same_file_tail, void (*refuse)(const std::string& why)) {
  struct stat sin {};
  if (::stat(path.c_str(), &sin) != 0) refuse(path + ": " + std::strerror(errno));
  // Both passes read the input from its start: a pipe or a device could
  // give its records once only, and a file is bounded by its size.
  if (!S_ISREG(sin.st_mode)) {
    refuse(path + ": is not a regular file; its records are read twice (write it to a file first)");
  }
  struct stat sout {};
  Input input;
  input.output_existed = ::stat(out.c_str(), &sout) == 0;
  if (input.output_existed && sin.st_dev == sout.st_dev && sin.st_ino == sout.st_ino) {
    refuse(out + ": is the input file; " + std::string(same_file_tail));
  }
  // One open, whose first bytes give the byte order.
  const toolkit::InputOrder order = toolkit::open_record_input(1, path, forced);
  const char* env = std::getenv("GFORTRAN_CONVERT_UNIT");
  input.order = order.why == std::string_view("from GFORTRAN_CONVERT_UNIT")
                    ? std::string("GFORTRAN_CONVERT_UNIT=") + env
                    : std::string(order.name());
  input.scan = scan(1, static_cast<std::int64_t>(sin.st_size / 8));
  return input;
}

}  // namespace recgrid
