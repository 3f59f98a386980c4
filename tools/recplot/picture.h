// Where recplot's pictures go. PLplot writes each picture into a
// temporary file beside the one named; once PLplot is done the file is
// checked to be a whole picture of its kind (PLplot's devices do not report
// a failed write) and only then renamed into place, so that a run that
// fails or is killed leaves an older picture as it was. A name that is not
// a regular file (a device, a pipe, or a link to one) gets the checked
// picture written through to it.
#pragma once

#include <sys/stat.h>

#include <string>

namespace recplot {

enum class Format { png, svg, pdf };

struct Target {
  std::string name;     // as given (with the set number, for one file a set)
  std::string path;     // where the picture goes: the name, or the file a link names
  bool direct = false;  // written through: not a regular file
  bool existed = false;
  mode_t mode = 0666;
  std::string temp;  // the file PLplot writes
};

// Checks `name` before anything is created: not the input (`input`, its
// stat), not a directory, not a record file. Fills `t`; returns the reason
// of a refusal, or "".
std::string check_target(const std::string& name, const struct stat& input, Target& t);

// Creates the temporary file: beside t.path, or in TMPDIR for a target
// written through. Returns the reason of a failure, or "".
std::string make_temp(Target& t);

// Checks that the temporary file is a whole picture of `format`, then puts
// it in place. Returns the reason of a failure, or "" (the temporary file
// is gone either way).
std::string commit(Target& t, Format format);

// Removes the temporary file, if any (a failed run).
void discard(Target& t);

// Removes the temporary files not yet committed or discarded: from an exit
// handler, or on SIGINT, SIGTERM, SIGHUP (installed by make_temp).
void discard_all();

// The reason `bytes` is not a whole picture of `format`, or "".
std::string whole_picture(const std::string& bytes, Format format);

}  // namespace recplot
