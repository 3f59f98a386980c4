// Where recplot's pictures go: toolkit::Output for pictures. PLplot writes
// each picture into a temporary file beside the one named; once PLplot is
// done the file is checked to be a whole picture of its kind (PLplot's
// devices do not report a failed write) and only then renamed into place,
// so that a run that fails or is killed leaves an older picture as it was.
// A device or a pipe gets the checked picture written to it.
#pragma once

#include <string>

#include "toolkit.h"

namespace recplot {

enum class Format { png, svg, pdf };

struct Target {
  std::string name;  // as given (with the set number, for one file a set)
  toolkit::Output out;
};

// Checks `name` before anything is created (toolkit::Output::check): not
// the input `input`, not a directory, not an existing file that is not a
// picture (PNG, SVG or PDF) unless `force`. Returns the reason of a
// refusal, or "".
std::string check_target(const std::string& name, const std::string& input, bool force, Target& t);

// Creates the temporary file that PLplot writes (t.out.path()). Returns the
// reason of a failure, or "".
std::string make_temp(Target& t);

// Checks that the temporary file is a whole picture of `format`, then puts
// it in place. Returns the reason of a failure, or "" (the temporary file
// is gone either way).
std::string commit(Target& t, Format format);

// The reason `bytes` is not a whole picture of `format`, or "".
std::string whole_picture(const std::string& bytes, Format format);

}  // namespace recplot
