// Directory test (dirtst) and append-mode open (ofappnd).
#include "jobenv/dirtst.h"

#include <cerrno>
#include <cstddef>
#include <span>

#include "jobenv/unitio.h"

namespace {

// The directory test runs a helper program with a scratch file name among its arguments, then
// decides by whether that file can be opened, ignoring the helper's status. The first line of the
// file supplies the directory name. The append open turns a format word into a form and hands
// errors back through its status argument instead of ending the run.
constexpr int kTmpUnit = 98;
constexpr std::string_view kTmpFile = ".tmp_dirtst";

std::size_t trimmed_length(std::string_view s) {
  std::size_t n = s.size();
  while (n > 0 && s[n - 1] == ' ') --n;
  return n;
}

// Equal to `word`, ignoring case and trailing blanks.
bool is_word(std::string_view s, std::string_view word) {
  // Only `s` is folded to upper case, so `word` must already be given in capitals.
  s = s.substr(0, trimmed_length(s));
  if (s.size() != word.size()) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    char c = s[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != word[i]) return false;
  }
  return true;
}

}  // namespace

void dirtst(std::string_view arg, bool& ldir, std::int64_t& lendir, std::array<char, 128>& dirnam) {
  ldir = false;
  const std::size_t n = trimmed_length(arg);
  // This length stands when the argument is no directory; on success the length of the name read
  // replaces it, and only then is dirnam written.
  lendir = static_cast<std::int64_t>(n);

  // The argument goes to chkfldr as one argv element: no shell ever sees it.
  const std::string_view argv[] = {"chkfldr", arg.substr(0, n), kTmpFile};
  // Opening the scratch file next closes whatever unit 98 was connected to.
  unitio::run_command(argv);

  // No ".tmp_dirtst": the argument is not a directory.
  if (unitio::try_open(kTmpUnit, kTmpFile, unitio::Form::text, unitio::OpenStatus::must_exist,
                       unitio::Position::start) != 0) {
    return;
  }
  unitio::rewind_unit(kTmpUnit);
  std::array<char, 128> name;
  if (unitio::read_line(kTmpUnit, name) != unitio::Io::ok) {
    unitio::fail_run(
        "DIRTST: end of file reading the directory name on unit 98, file "
        ".tmp_dirtst");
  }
  unitio::close_unit(kTmpUnit);
  unitio::run_shell("\\rm -f .tmp_dirtst");

  dirnam = name;
  lendir =
      static_cast<std::int64_t>(trimmed_length(std::string_view(dirnam.data(), dirnam.size())));
  ldir = true;
}

void ofappnd(std::int64_t unit, std::string_view filname, std::string_view format,
             std::int64_t& ios) {
  unitio::Form form;
  if (is_word(format, "FORMATTED")) {
    form = unitio::Form::text;
  } else if (is_word(format, "UNFORMATTED")) {
    form = unitio::Form::binary;
  } else {
    ios = EINVAL;
    return;
  }
  // The range is tested on the 64-bit value, before the cast to int: 4294967297 would otherwise
  // narrow to unit 1.
  if (unit < 1 || unit > unitio::kMaxUnit) {
    ios = EINVAL;
    return;
  }
  ios = unitio::try_open(static_cast<int>(unit), filname, form, unitio::OpenStatus::open_or_create,
                         unitio::Position::append);
}
