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
#include "jobenv/line.h"
#include "jobenv/machtyp.h"
#include "jobenv/unitio.h"
#include "packing/recpack.h"
#include "recfile/reader.h"
#include "recformat/label.h"

namespace recgrid {

namespace {

std::string word_text(std::int64_t word) {
  char c[8];
  std::memcpy(c, &word, 8);
  std::string s(c, 4);
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

std::string num(std::int64_t v) { return std::to_string(v); }

std::string field_title(const Field& f) {
  return f.kind + " " + (f.name.empty() ? std::string("(blank name)") : f.name);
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

// Places the records of a "ZONL" or "FOUR" field on its grid: the waves
// (steps, "ZONL" only) and levels of the first set, a set ending where a
// place already taken in it comes again.
void place_on_grid(Scan& s, int fi, std::vector<std::int64_t> recs) {
  Field& f = s.fields[static_cast<std::size_t>(fi)];
  const bool zonl = f.layout == Layout::zonl;
  auto key = [&](std::int64_t r) {
    const Label& l = s.labels[static_cast<std::size_t>(r)];
    return std::make_pair(zonl ? l[kNstep] : 0, l[kLevel]);
  };
  std::set<std::pair<std::int64_t, std::int64_t>> first;
  for (std::int64_t r : recs) {
    if (!first.insert(key(r)).second) break;
    const Label& l = s.labels[static_cast<std::size_t>(r)];
    if (zonl && std::find(f.waves.begin(), f.waves.end(), l[kNstep]) == f.waves.end()) {
      f.waves.push_back(l[kNstep]);
    }
    if (std::find(f.levels.begin(), f.levels.end(), l[kLevel]) == f.levels.end()) {
      f.levels.push_back(l[kLevel]);
    }
  }
  if (!zonl) {
    for (std::int64_t m = 0; m < f.dim1; ++m) f.waves.push_back(m);
  }
  auto index_of = [](const std::vector<std::int64_t>& v, std::int64_t x) {
    const auto it = std::find(v.begin(), v.end(), x);
    return it == v.end() ? std::int64_t{-1} : static_cast<std::int64_t>(it - v.begin());
  };
  const std::int64_t nw = zonl ? static_cast<std::int64_t>(f.waves.size()) : 1;
  const std::int64_t nl = static_cast<std::int64_t>(f.levels.size());
  std::vector<std::vector<char>> filled;
  std::vector<char> now(static_cast<std::size_t>(nw * nl), 0);
  std::int64_t set = 0;
  bool any = false;
  for (std::int64_t r : recs) {
    const Label& l = s.labels[static_cast<std::size_t>(r)];
    const std::int64_t w = zonl ? index_of(f.waves, l[kNstep]) : 0;
    const std::int64_t v = index_of(f.levels, l[kLevel]);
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
  for (std::size_t t = 0; t < filled.size(); ++t) {
    for (std::int64_t w = 0; w < nw; ++w) {
      for (std::int64_t v = 0; v < nl; ++v) {
        if (filled[t][static_cast<std::size_t>(w * nl + v)] != 0) continue;
        note(
            s, kAfterRecords,
            field_title(f) + " set " + num(static_cast<std::int64_t>(t)) + ": no record for " +
                (zonl ? "wave " + num(f.waves[static_cast<std::size_t>(w)]) + " " : std::string()) +
                "level " + num(f.levels[static_cast<std::size_t>(v)]) +
                " (its values are missing)");
      }
    }
  }
}

}  // namespace

std::string record_name(std::int64_t index, const Label& label) {
  unitio::Line line;
  prtline(line, label);
  std::string_view v = line.view();
  while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
  return "record " + num(index + 1) + " (" + std::string(v) + ")";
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
    const std::int64_t dens = l[kNpack] < 0 ? -l[kNpack] : l[kNpack];
    if (l[kNpack] < -32 || dens > 32) {
      note(s, r,
           record_name(r, l) + ": left out: density " + num(l[kNpack]) +
               " is not one the library reads");
      continue;
    }
    std::int64_t len = 0, nwds = 0, npack = 0;
    lblchk(len, nwds, npack, l);
    const bool text = is_text_kind(l[kKind]) && npack <= 1;
    if (!text && (l[kDim1] < 1 || l[kDim2] < 1 || nwds < 1)) {
      note(s, r, record_name(r, l) + ": left out: it holds no values");
      continue;
    }
    if (len - 8 > file_words) {
      note(s, r,
           record_name(r, l) + ": left out: its label asks for " + num(len - 8) +
               " data words, more than the file holds");
      continue;
    }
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
      place_on_grid(s, static_cast<int>(fi), members[fi]);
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

std::string choose_byte_order(const char* path, char forced) {
  if (forced == 'b' || forced == 'l') {
    unitio::set_convert_setting(forced == 'b' ? "big_endian" : "little_endian");
    return forced == 'b' ? "big-endian" : "little-endian";
  }
  const char* env = std::getenv("GFORTRAN_CONVERT_UNIT");
  if (env != nullptr && *env != '\0') return std::string("GFORTRAN_CONVERT_UNIT=") + env;
  switch (unitio::detect_file_order(path)) {
    case unitio::FileOrder::big:
      unitio::set_convert_setting("big_endian");
      return "big-endian";
    case unitio::FileOrder::little:
      unitio::set_convert_setting("little_endian");
      return "little-endian";
    case unitio::FileOrder::unknown:
      break;
  }
  return lendian() ? "little-endian" : "big-endian";
}

Input open_input(const std::string& path, const std::string& out, char forced,
                 std::string_view same_file_tail, void (*refuse)(const std::string& why)) {
  struct stat sin {};
  if (::stat(path.c_str(), &sin) != 0) refuse(path + ": " + std::strerror(errno));
  struct stat sout {};
  Input input;
  input.output_existed = ::stat(out.c_str(), &sout) == 0;
  if (input.output_existed && sin.st_dev == sout.st_dev && sin.st_ino == sout.st_ino) {
    refuse(out + ": is the input file; " + std::string(same_file_tail));
  }
  input.order = choose_byte_order(path.c_str(), forced);
  unitio::open_unit(1, path, unitio::Form::binary, unitio::OpenStatus::must_exist);
  input.scan = scan(1, static_cast<std::int64_t>(sin.st_size / 8));
  return input;
}

}  // namespace recgrid
