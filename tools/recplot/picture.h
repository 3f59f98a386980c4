// Where recplot's pictures go: toolkit::Output for pictures. PLplot writes
// each picture through a stream of recplot's own into a temporary file
// beside the one named (PLplot is given the stream, never a name: it would
// read patterns such as "%n" in one). The stream counts every byte and
// keeps the first failed write or close, which PLplot's devices do not
// report; once PLplot is done the file must hold every byte written and be
// a whole picture of its kind, and only then is it renamed into place, so
// that a run that fails or is killed leaves an older picture as it was. A
// device or a pipe gets the checked picture written to it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "toolkit.h"

namespace recplot {

enum class Format { png, svg, pdf };

// What went through a picture's stream.
struct StreamState {
  int fd = -1;             // the temporary file (a descriptor of its own)
  std::int64_t bytes = 0;  // written
  int error = 0;           // errno of the first failed write or close
  bool closed = false;
};

struct Target {
  std::string name;  // as given (with the set number, for one file a set)
  toolkit::Output out;
  std::FILE* file = nullptr;  // the stream PLplot writes (PLplot closes it)
  std::unique_ptr<StreamState> stream;
};

// Checks `name` before anything is created (toolkit::Output::check): not
// the input `input`, not a directory, not an existing file that is not a
// picture (PNG, SVG or PDF) unless `force`. Returns the reason of a
// refusal, or "".
std::string check_target(const std::string& name, const std::string& input, bool force, Target& t);

// Creates the temporary file and the stream t.file that PLplot writes it
// through. Returns the reason of a failure, or "".
std::string make_temp(Target& t);

// Checks that every write and the close of the stream succeeded (closing
// it if PLplot did not) and that the temporary file holds all the bytes
// and is a whole picture of `format`. Returns the reason of a failure (the
// temporary file is then gone), or "".
std::string check_whole(Target& t, Format format);
// Puts the checked picture in place. Returns the reason of a failure, or ""
// (the temporary file is gone either way).
std::string place(Target& t);

// Drops the picture: the stream closed, the temporary file removed.
void discard(Target& t);

// The reason `bytes` is not a whole picture of `format`, or "": a PNG's
// every chunk and its end, an SVG's elements all closed in order, a PDF's
// cross-reference table pointing at its objects.
std::string whole_picture(const std::string& bytes, Format format);

}  // namespace recplot
