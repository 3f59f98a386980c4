// rec2nc's output file: looked at before anything is read or written,
// written whole under a temporary name in its own directory, and renamed
// into place only once netCDF has closed it. A run that fails or is killed
// leaves the file that stood under the output's name exactly as it was.
#pragma once

#include <sys/types.h>

#include <string>

namespace rec2nc {

class Output {
 public:
  // Looks at `name`: a symbolic link is followed to the file it names (the
  // new file replaces that file, the link stays); an existing file must not
  // be the input `input`, must be a regular file that the user may write,
  // and a netCDF or HDF5 file by its first bytes (or empty) unless `force`.
  // Returns "" when the name can be written, or why not, in the user's terms.
  std::string check(const std::string& name, const std::string& input, bool force);

  // Creates the temporary file (mode 0600 until it is complete) and returns
  // the path to hand to netCDF, or "" with the reason in `why`.
  std::string create_temporary(std::string& why);

  // Renames the complete temporary file onto the output's name, with the
  // mode of the file it replaces (or 0666 less the umask for a new one).
  // Returns "" or why it failed (the temporary file is then removed).
  std::string commit();

  // Removes the temporary file, if any. Safe to call from a signal handler.
  void discard() noexcept;

  const std::string& name() const { return name_; }

 private:
  std::string name_;  // as the user gave it
  std::string dir_;   // the directory that receives the file
  std::string base_;  // its name there
  std::string temp_;  // the temporary file's name there
  int dir_fd_ = -1;
  bool existed_ = false;
  mode_t mode_ = 0;
};

}  // namespace rec2nc
