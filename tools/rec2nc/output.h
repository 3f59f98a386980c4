// rec2nc's output file: toolkit::Output for netCDF files. Looked at before
// anything is read or written, written whole under a temporary name in its
// own directory, and renamed into place only once netCDF has closed it. A
// run that fails or is killed leaves the file that stood under the
// output's name exactly as it was.
#pragma once

#include <string>

#include "toolkit.h"

namespace rec2nc {

class Output {
 public:
  // toolkit::Output::check: an existing file must not be the input `input`
  // and must be a netCDF or HDF5 file by its first bytes (or empty) unless
  // `force`. Returns "" when the name can be written, or why not.
  std::string check(const std::string& name, const std::string& input, bool force);

  // Creates the temporary file and returns the path to hand to netCDF (its
  // descriptor's: netCDF takes some characters of a name for others), or ""
  // with the reason in `why`.
  std::string create_temporary(std::string& why);

  // Puts the complete temporary file in place (toolkit::Output::commit).
  // Returns "" or why it failed (the temporary file is then removed).
  std::string commit() { return out_.commit(); }

  // Removes the temporary file, if any.
  void discard() noexcept { out_.discard(); }

  const std::string& name() const { return out_.name(); }
  // OUT is a device or a pipe, written at the commit.
  bool direct() const { return out_.direct(); }

 private:
  toolkit::Output out_;
};

}  // namespace rec2nc
