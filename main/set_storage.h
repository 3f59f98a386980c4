// The work storage of one set of wavamp's input: a room for each level's
// record and its values, each room with its form, and the amplitudes made
// from them. Fixed in size, static, for the whole run: nothing is allocated.
//
// Every view it hands out has the type of what lies there, and no byte is
// ever read through a type other than the one it was written as:
//   - a record's words (std::int64_t): the record as the reader read it,
//     its label in the room before its data, in `words_`;
//   - its values (double): what recup2 decoded from those words, in
//     `values_`, at the same offsets;
//   - its amplitudes (double), made by the kernels, in `amp_`, and the real
//     parts of its first wave in `first_`.
// The kernels take a density-1 record's words as they stand and copy their
// bits into reals as they load them (main/amplitude_loops.h).
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "recformat/label.h"

class SetStorage {
 public:
  static constexpr std::int64_t kMaxLev = 100;     // levels of a set
  static constexpr std::int64_t kMaxF = 633600;    // complex values of a set
  static constexpr std::int64_t kMaxData = 12672;  // data words of one record
  static constexpr std::int64_t kMaxLat = 193;     // latitudes of an output record

  // What a level's room holds once its record is read.
  enum class Form : std::uint8_t {
    kValues,    // the values recup2 gives, in values()
    kWords,     // the words of a density-1 record as read (the values' bits)
    kPacked32,  // the words of a density-2 record as read, its amplitudes and
                // first-wave real parts made from them
  };

  // The rooms of sets of nlev levels of lm x nlat complex values, which
  // the caller has checked fit: nlev from 1 to kMaxLev, lm x nlat x nlev
  // from 0 to kMaxF.
  void shape(std::int64_t lm, std::int64_t nlat, std::int64_t nlev) {
    lm_ = lm;
    nlat_ = nlat;
    nlev_ = nlev;
    nwds_ = lm * nlat;
  }
  // The shape: levels of a set, waves and latitudes of a level's field,
  // and its complex values (lm x nlat).
  std::int64_t nlev() const { return nlev_; }
  std::int64_t lm() const { return lm_; }
  std::int64_t nlat() const { return nlat_; }
  std::int64_t nwds() const { return nwds_; }

  // Whether the amplitudes of a set of this shape fit their storage: a
  // level's rows side by side with one word between rows.
  bool amplitudes_fit() const {
    return lm_ > 0 && nlat_ > 0 && nlat_ <= kMaxLat &&
           lm_ * nlev_ * (nlat_ + 1) <= static_cast<std::int64_t>(amp_.size());
  }

  // Level l's (from 0) record room: its label, then room for kMaxData data
  // words, the record buffer the reader fills.
  std::span<std::int64_t> record(std::int64_t l) {
    return std::span<std::int64_t>(words_).subspan(start(l) - recformat::kLabelWords,
                                                   recformat::kLabelWords + kMaxData);
  }
  std::span<const std::int64_t, recformat::kLabelWords> label(std::int64_t l) const {
    return std::span<const std::int64_t>(words_)
        .subspan(start(l) - recformat::kLabelWords)
        .first<recformat::kLabelWords>();
  }
  // The data words of level l's record as read.
  const std::int64_t* words(std::int64_t l) const { return words_.data() + start(l); }

  // Level l's values, and the room recup2 may fill from there: as many
  // values as a set would leave from that level on without the rooms of
  // the labels (recup2 refuses a record of more).
  std::span<double> values_room(std::int64_t l) {
    return std::span<double>(values_).subspan(start(l),
                                              static_cast<std::size_t>(2 * kMaxF - 2 * l * nwds_));
  }
  const double* values(std::int64_t l) const { return values_.data() + start(l); }

  Form form(std::int64_t l) const { return form_[static_cast<std::size_t>(l)]; }
  void set_form(std::int64_t l, Form f) { form_[static_cast<std::size_t>(l)] = f; }

  // The amplitudes of wave m, level l (both from 0): nlat values from
  // amplitude_row(m, l) on; a level's rows side by side (the kernels write
  // them from amplitude_row(0, l) on), one word between rows, which keeps
  // the rows that one latitude's values go to in different cache sets.
  double* amplitude_row(std::int64_t m, std::int64_t l) {
    return amp_.data() + static_cast<std::size_t>((l * lm_ + m) * (nlat_ + 1));
  }
  // The real parts of wave 0 of level l, as the kernels take them ahead.
  double* first_wave(std::int64_t l) {
    return first_.data() + static_cast<std::size_t>(l * kMaxLat);
  }

  // The row of wave m, level l on its way into the cache while the record
  // before it is made: the rows a record takes one after another lie a
  // level's rows apart, where the processor would not look for them.
  void prefetch_row(std::int64_t m, std::int64_t l) {
    if (m >= lm_) return;
    const double* row = amplitude_row(m, l);
    for (std::int64_t j = 0; j < nlat_ + 1; j += 8) __builtin_prefetch(row + j);
  }

 private:
  // Where level l's data start: after the room of l + 1 labels and l
  // fields, so that a record read into its room leaves its label in the
  // room before the data, beside the fields before.
  std::size_t start(std::int64_t l) const {
    return recformat::kLabelWords +
           static_cast<std::size_t>(l) *
               (static_cast<std::size_t>(2 * nwds_) + recformat::kLabelWords);
  }

  static constexpr std::size_t kRoom =
      static_cast<std::size_t>(2 * kMaxF + kMaxLev * recformat::kLabelWords + kMaxData);

  std::int64_t lm_ = 0, nlat_ = 0, nlev_ = 0, nwds_ = 0;
  alignas(64) std::array<std::int64_t, kRoom> words_;
  alignas(64) std::array<double, kRoom> values_;
  alignas(64) std::array<double, 2 * kMaxF + 8192> amp_;
  std::array<double, static_cast<std::size_t>(kMaxLev* kMaxLat)> first_;
  std::array<Form, kMaxLev> form_;
};
