// A listing line built in fixed storage, and the one helper that writes a
// number right-justified in a fixed-width field (asterisks when it does not
// fit). Every listing line of the system goes through it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace unitio {

// Writes `value` right-justified and blank-filled into `field` (its whole
// width), with a leading minus sign when negative; a value that needs more
// characters than the field has fills it with asterisks.
void put_int(std::span<char> field, std::int64_t value);

// One character of `s` (not empty) as it may go to a terminal: printable
// ASCII and well-formed printable UTF-8 as they are, "\" as "\\", every
// other byte (controls, escape sequences, C1 controls, broken UTF-8) as
// \xHH. Puts at most 4 bytes in `out`, their count in `n`, and returns the
// bytes of `s` they stand for. No allocation, no library call: the trap
// handler's reports use it too.
std::size_t shown_char(std::string_view s, char* out, std::size_t& n);

// A line of at most kCapacity characters; text beyond that is dropped, never
// written past the storage.
class Line {
 public:
  static constexpr std::size_t kCapacity = 1024;

  Line& text(std::string_view s);
  Line& blanks(std::size_t n);
  // `s` shown as it may go to a terminal (shown_char).
  Line& shown(std::string_view s);
  // A file name in a message: shown, and a name too long for the line
  // shortened to its last kNameShown bytes after "...", so that the reason
  // after it still fits.
  Line& file_name(std::string_view name);
  static constexpr std::size_t kNameShown = 240;
  // `value` right-justified in `width` columns (put_int).
  Line& num(std::int64_t value, std::size_t width);
  // `value` in as many columns as it needs (for free-form messages).
  Line& num(std::int64_t value);

  std::string_view view() const { return {buf_, n_}; }
  std::size_t size() const { return n_; }

 private:
  char buf_[kCapacity];
  std::size_t n_ = 0;
};

}  // namespace unitio
