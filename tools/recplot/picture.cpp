// Where recplot's pictures go (see picture.h).
#include "picture.h"

#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string_view>

namespace recplot {

namespace {

// Table-driven CRC-32 in the reflected form that PNG chunks carry: the register starts as all ones
// and is inverted at the end. The table is built once, on the first call.
std::uint32_t crc32(const unsigned char* p, std::size_t n) {
  static const auto table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < n; ++i) c = table[(c ^ p[i]) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

// Walks the chunks, each a 4-byte big-endian length, a 4-byte type, the data and a 4-byte CRC, so
// even an empty one takes 12 bytes. Only an intact IEND that ends on the last byte gives "".
std::string whole_png(const std::string& s) {
  static const char kSig[] = "\x89PNG\r\n\x1a\n";
  if (s.size() < 8 || s.compare(0, 8, kSig, 8) != 0) return "no PNG signature";
  const auto* u = reinterpret_cast<const unsigned char*>(s.data());
  std::size_t at = 8;
  while (at + 12 <= s.size()) {
    const std::size_t len = std::size_t{u[at]} << 24 | std::size_t{u[at + 1]} << 16 |
                            std::size_t{u[at + 2]} << 8 | u[at + 3];
    // The loop condition keeps this subtraction from wrapping. With 100 bytes and `at` = 33, `len`
    // may be at most 55.
    if (len > s.size() - at - 12) return "a PNG chunk cut short";
    // The CRC covers the type and the data but not the length field, hence the start at `at` + 4.
    const std::uint32_t want = crc32(u + at + 4, len + 4);
    const unsigned char* c = u + at + 8 + len;
    const std::uint32_t got =
        std::uint32_t{c[0]} << 24 | std::uint32_t{c[1]} << 16 | std::uint32_t{c[2]} << 8 | c[3];
    if (want != got) return "a PNG chunk damaged";
    const bool end = s.compare(at + 4, 4, "IEND") == 0;
    at += 12 + len;
    if (end) return at == s.size() ? "" : "bytes after the PNG's end";
  }
  return "no PNG end";
}

// Whether `s` begins with `head` and ends with `tail` before any line ends
// and blanks.
bool framed(const std::string& s, std::string_view head, std::string_view tail) {
  std::size_t end = s.size();
  while (end > 0 && (s[end - 1] == '\n' || s[end - 1] == '\r' || s[end - 1] == ' ')) --end;
  // The size test comes before the subtraction, which would wrap for a string shorter than `tail`.
  return s.starts_with(head) && end >= tail.size() &&
         std::string_view(s).substr(end - tail.size(), tail.size()) == tail;
}

std::string whole_pdf(const std::string& s) {
  if (!framed(s, "%PDF-", "%%EOF")) return s.starts_with("%PDF-") ? "no PDF end" : "no PDF header";
  const auto sx = s.rfind("startxref");
  if (sx == std::string::npos) return "no PDF cross-reference";
  // 9 is the length of "startxref"; strtoull skips the line break after it. Without digits the
  // offset is 0, where the header's '%' stands, so the next test refuses it.
  const unsigned long long off = std::strtoull(s.c_str() + sx + 9, nullptr, 10);
  // A classic table begins with "xref", a cross-reference stream with its object number, hence the
  // digit. The bound is tested first because compare throws beyond the end.
  if (off >= s.size() || (s.compare(off, 4, "xref") != 0 && (s[off] < '0' || s[off] > '9'))) {
    return "a PDF cross-reference in the wrong place";
  }
  return "";
}

std::string whole_svg(const std::string& s) {
  if (!framed(s, "<?xml", "</svg>")) return s.starts_with("<?xml") ? "no SVG end" : "no SVG header";
  return "";
}

}  // namespace

std::string whole_picture(const std::string& bytes, Format format) {
  switch (format) {
    case Format::png:
      return whole_png(bytes);
    case Format::pdf:
      return whole_pdf(bytes);
    case Format::svg:
      return whole_svg(bytes);
  }
  return "";
}

namespace {

// An existing file that recplot may replace: a PNG, an SVG or a PDF.
bool holds_picture(int fd, std::int64_t) {
  char b[512];
  const ssize_t n = ::pread(fd, b, sizeof b, 0);
  // A failed read (-1) or an empty file gives an empty head, which counts as no picture.
  const std::string_view head(b, n > 0 ? static_cast<std::size_t>(n) : 0);
  // An XML declaration alone could open any XML file, so "<svg" must also occur within the 512
  // bytes read.
  return head.starts_with("\x89PNG\r\n\x1a\n") || head.starts_with("%PDF-") ||
         ((head.starts_with("<?xml") || head.starts_with("<svg")) &&
          head.find("<svg") != std::string_view::npos);
}

constexpr toolkit::OutputKind kPicture{
    "a picture", "its first bytes are not those of a PNG, SVG or PDF file", holds_picture};

}  // namespace

std::string check_target(const std::string& name, const std::string& input, bool force, Target& t) {
  t.name = name;
  return t.out.check(name, input, force, kPicture);
}

std::string make_temp(Target& t) { return t.out.create(false); }

std::string commit(Target& t, Format format) {
  std::string bytes;
  {
    std::ifstream in(t.out.path(), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    // This catches a file that did not open; an empty one passes and is refused by whole_picture
    // below.
    if (!in) {
      t.out.discard();
      return toolkit::shown(t.name) + ": the picture could not be read back";
    }
    bytes = std::move(s).str();
  }
  if (const std::string why = whole_picture(bytes, format); !why.empty()) {
    t.out.discard();
    return toolkit::shown(t.name) + ": the picture was not written whole (" + why +
           "; the file system may be full)";
  }
  return t.out.commit();
}

}  // namespace recplot
