// The model steps of cross-sections: a "ZONL" field paired with the "FOUR"
// field that wavamp made it from.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "recgrid.h"
#include "toolkit.h"

namespace recgrid {

namespace {

std::string num(std::int64_t v) { return std::to_string(v); }
std::string count(std::size_t v) { return std::to_string(v); }
// "1 latitude", "96 latitudes".
std::string many(std::int64_t v, const char* what) {
  return num(v) + " " + what + (v == 1 ? "" : "s");
}

}  // namespace

// The checks run from cheap to dependent: name, levels, latitudes, waves, then the number of sets.
// The first mismatch returns its reason with `steps` empty; "" means `steps` holds one entry for
// each of the cross-section's sets.
std::string zonl_steps(const Field& zonl, const Scan& four, std::string_view four_file,
                       std::vector<std::int64_t>& steps) {
  steps.clear();
  const std::string name = toolkit::shown(zonl.name.empty() ? "(blank name)" : zonl.name);
  const std::string there = toolkit::shown(four_file);
  const Field* f = nullptr;
  for (const Field& c : four.fields) {
    // The match is on the name word, not the printable name, and the first such field wins; a
    // later one with the same word is not tried.
    if (c.layout == Layout::four && c.name_word == zonl.name_word) {
      f = &c;
      break;
    }
  }
  if (f == nullptr) return there + " holds no \"FOUR\" field " + name;
  const std::string theirs = ", " + there + "'s " + name + " ";
  if (zonl.levels.size() != f->levels.size()) {
    return name + " has " + many(static_cast<std::int64_t>(zonl.levels.size()), "level") + theirs +
           count(f->levels.size());
  }
  // The sizes were found equal above, so `l` indexes both lists. The message counts levels from 1.
  for (std::size_t l = 0; l < zonl.levels.size(); ++l) {
    if (zonl.levels[l] != f->levels[l]) {
      return name + "'s level " + count(l + 1) + " is " + num(zonl.levels[l]) + theirs +
             num(f->levels[l]);
    }
  }
  if (zonl.nlat != f->nlat) {
    return name + " has " + many(zonl.nlat, "latitude") + theirs + num(f->nlat);
  }
  // wavamp writes the waves of a set as the steps 0, 1, ... in order.
  const std::int64_t lm = static_cast<std::int64_t>(f->waves.size());
  if (static_cast<std::int64_t>(zonl.waves.size()) != lm) {
    return name + " has " + many(static_cast<std::int64_t>(zonl.waves.size()), "wave") + theirs +
           num(lm);
  }
  // The waves are compared with their own index, not with the values in `f->waves`, which gives
  // only the number. With three waves in the "FOUR" field, 0, 1, 2 passes and 0, 2, 4 does not.
  for (std::int64_t m = 0; m < lm; ++m) {
    if (zonl.waves[static_cast<std::size_t>(m)] != m) {
      return name + "'s waves are not the steps 0 to " + num(lm - 1) +
             " in order that wavamp writes";
    }
  }
  steps = complete_steps(*f);
  if (static_cast<std::int64_t>(steps.size()) != zonl.count) {
    const std::string why =
        name + " has " + many(zonl.count, "set") + theirs + count(steps.size()) + " complete";
    // Cleared only after `why` is built, because the message quotes the number of complete sets.
    steps.clear();
    return why;
  }
  return "";
}

// Options the user gave win over the record for levels and time. The latitudes depend on their
// number alone, and a mismatch is told in `passed_over` instead of ending the work.
GridTaken grid_taken(const GridText& g, std::int64_t nlat, bool lev_given, bool time_given,
                     std::string_view four_file) {
  GridTaken t;
  const std::string record = "the \"GRID\" record of " + toolkit::shown(four_file);
  t.lat = static_cast<std::int64_t>(g.lat.size()) == nlat;
  if (!t.lat) {
    t.passed_over = record + " gives " + many(static_cast<std::int64_t>(g.lat.size()), "latitude") +
                    " for " + num(nlat) + " rows: passed over there";
  }
  t.levels = !lev_given && !g.level_units.empty() && g.level_units != "1";
  // The blanks are part of the test: "days since 1979-01-01" counts as a time, a bare "days" does
  // not.
  t.time = !time_given && g.step_units.find(" since ") != std::string::npos;
  std::vector<std::string> parts;
  if (t.lat) {
    parts.push_back("the latitudes (" + toolkit::shown(g.lat_kind) + ", " +
                    (g.north_south ? "north to south" : "south to north") + ")");
  }
  if (t.levels) {
    parts.push_back("the levels (" + toolkit::shown(g.level_units) +
                    (g.level_factor == 1 ? "" : ", " + shortest(g.level_factor) + " a level word") +
                    ")");
  }
  if (t.time) {
    parts.push_back("the time (" + toolkit::shown(g.step_units) + ", " + shortest(g.step_factor) +
                    " a step)");
  }
  for (std::size_t i = 0; i < parts.size(); ++i) {
    // Three parts join as "a, b and c", two as "a and b": the last part takes " and " unless it is
    // also the first.
    t.line += (i == 0 ? "" : i + 1 == parts.size() ? " and " : ", ") + parts[i];
  }
  if (!t.line.empty()) t.line += " from " + record;
  return t;
}

// An empty result says only that the file was not recognised as netCDF. A file that cannot be
// opened or is too short gives "" as well.
std::string steps_file_fault(const std::string& path, const std::string& given,
                             const std::string& option) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return "";  // the reader names why it cannot be opened
  unsigned char b[4] = {};
  const std::size_t n = std::fread(b, 1, sizeof b, f);
  std::fclose(f);
  // The byte after "CDF" is compared as a number, not as a digit character. `n == 4` comes first
  // so that a shorter file is not judged by the zeros left in `b`.
  const bool netcdf =
      n == 4 && (std::memcmp(b, "\x89HDF", 4) == 0 ||
                 (std::memcmp(b, "CDF", 3) == 0 && (b[3] == 1 || b[3] == 2 || b[3] == 5)));
  if (!netcdf) return "";
  return given + ": a netCDF file; " + option +
         " takes the \"FOUR\" record file the cross-sections were made from (the one wavamp "
         "read: nc2four's output)";
}

// A set counts when it has as many records as the field has levels and at least one step, and its
// first step stands for it. With 3 levels, sets of 3, 2 and 3 records give two steps, in file
// order.
std::vector<std::int64_t> complete_steps(const Field& four) {
  std::vector<std::int64_t> steps;
  for (const Field::Set& s : four.sets) {
    if (s.records == static_cast<std::int32_t>(four.levels.size()) && !s.steps.empty()) {
      steps.push_back(s.steps.front());
    }
  }
  return steps;
}

}  // namespace recgrid
