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

// A line of at most kCapacity characters; text beyond that is dropped, never
// written past the storage.
class Line {
 public:
  static constexpr std::size_t kCapacity = 1024;

  Line& text(std::string_view s);
  Line& blanks(std::size_t n);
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
