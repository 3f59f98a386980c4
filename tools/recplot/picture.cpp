// Where recplot's pictures go (see picture.h).
#include "picture.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

namespace recplot {

namespace {

// Writes a picture to a temporary output, proves it complete, and only then lets it take its final
// place. The calls run check_target, make_temp, the drawing into t.file, check_whole and place,
// with discard to give up. The stream callbacks count bytes and keep the first error in
// StreamState; check_whole compares that count with what it reads back and hands the bytes to a
// checker for PNG, PDF or SVG. The checkers test structure, not image content, and return "" or a
// reason that ends up in the user's message.
std::uint32_t crc32(const unsigned char* p, std::size_t n) {
  static const auto table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      // Table for the reflected CRC-32 that PNG uses: each of the 8 rounds shifts out the low bit
      // and folds in the polynomial when that bit was 1.
      for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  // The standard starts from all ones and inverts the result at the end; without both, the sums
  // would not match those stored in the file.
  std::uint32_t c = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < n; ++i) c = table[(c ^ p[i]) & 0xFF] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

// Walks the chunks from the signature to IEND. A chunk is 4 bytes of length, 4 of type, the data
// and 4 of CRC, hence 12 bytes besides the data.
std::string whole_png(const std::string& s) {
  static const char kSig[] = "\x89PNG\r\n\x1a\n";
  if (s.size() < 8 || s.compare(0, 8, kSig, 8) != 0) return "no PNG signature";
  const auto* u = reinterpret_cast<const unsigned char*>(s.data());
  std::size_t at = 8;
  while (at + 12 <= s.size()) {
    const std::size_t len = std::size_t{u[at]} << 24 | std::size_t{u[at + 1]} << 16 |
                            std::size_t{u[at + 2]} << 8 | u[at + 3];
    // The loop condition keeps this subtraction from wrapping, and a huge length from a damaged
    // file is caught before any pointer is built from it.
    if (len > s.size() - at - 12) return "a PNG chunk cut short";
    // The CRC covers the type and the data but not the length field, so it starts at at + 4 and
    // runs over len + 4 bytes.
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
  // The size test must come before substr, or end - tail.size() would wrap for a very short
  // string.
  return s.starts_with(head) && end >= tail.size() &&
         std::string_view(s).substr(end - tail.size(), tail.size()) == tail;
}

// Every object the cross-reference table lists in use must begin where it
// says ("N G obj"): a block lost anywhere before the table moves them.
std::string whole_pdf(const std::string& s) {
  if (!framed(s, "%PDF-", "%%EOF")) return s.starts_with("%PDF-") ? "no PDF end" : "no PDF header";
  // The last one counts, since a PDF that was updated in place can hold several.
  const auto sx = s.rfind("startxref");
  if (sx == std::string::npos) return "no PDF cross-reference";
  const unsigned long long off = std::strtoull(s.c_str() + sx + 9, nullptr, 10);
  // Only a classic table passes; a file whose offset leads to a cross-reference stream is refused
  // here. The range test comes first because compare throws for a position past the end.
  if (off >= s.size() || s.compare(off, 4, "xref") != 0) {
    return "a PDF cross-reference in the wrong place";
  }
  std::size_t at = off + 4;
  while (at < s.size() && (s[at] == '\r' || s[at] == '\n' || s[at] == ' ')) ++at;
  // Sections "FIRST COUNT" then COUNT entries of 20 bytes, up to "trailer".
  while (at < s.size() && s[at] >= '0' && s[at] <= '9') {
    char* end = nullptr;
    const unsigned long long first = std::strtoull(s.c_str() + at, &end, 10);
    const unsigned long long count = std::strtoull(end, &end, 10);
    at = static_cast<std::size_t>(end - s.c_str());
    while (at < s.size() && (s[at] == '\r' || s[at] == '\n' || s[at] == ' ')) ++at;
    // Dividing instead of multiplying avoids overflow for an absurd count, and guarantees that all
    // entries read below lie within s.
    if (count > (s.size() - at) / 20) return "a PDF cross-reference cut short";
    for (unsigned long long k = 0; k < count; ++k, at += 20) {
      // An entry is a 10-digit offset, a blank, a 5-digit generation and a blank, so the in-use
      // letter stands at 10 + 1 + 5 + 1 = 17.
      if (s[at + 17] != 'n') continue;  // a free entry
      const unsigned long long obj = std::strtoull(s.c_str() + at, nullptr, 10);
      // In a section "0 6" the entry k = 3 must point at text beginning "3 ", with " obj" soon
      // after.
      const std::string head = std::to_string(first + k) + " ";
      if (obj >= s.size() || s.compare(obj, head.size(), head) != 0 ||
          s.substr(obj, 32).find(" obj") == std::string::npos) {
        return "a PDF object not where its cross-reference says";
      }
    }
  }
  return s.compare(at, 7, "trailer") == 0 ? "" : "a PDF cross-reference damaged";
}

// The elements of an SVG closed in the order they were opened, one root
// element, nothing but blanks after it; comments, declarations and
// processing instructions passed over, quoted attribute values read whole.
std::string whole_svg(const std::string& s) {
  if (!s.starts_with("<?xml")) return "no SVG header";
  // Names of the elements still open, innermost last, as views into s. For <svg><g/></svg>, svg is
  // pushed, g leaves the stack alone, and the closing tag empties it and sets root_done.
  std::vector<std::string_view> open;
  bool root_done = false;
  const std::string_view v(s);
  std::size_t at = 0;
  for (;;) {
    const std::size_t lt = v.find('<', at);
    if (lt == std::string_view::npos) break;
    if (root_done && v.substr(at, lt - at).find_first_not_of(" \t\r\n") != std::string_view::npos) {
      return "text after the SVG's end";
    }
    auto skip = [&](std::string_view close) {
      const std::size_t e = v.find(close, lt);
      if (e == std::string_view::npos) return false;
      at = e + close.size();
      return true;
    };
    // Must be tested before "<!", which a comment also begins with; otherwise a '>' inside the
    // comment would end it early.
    if (v.substr(lt, 4) == "<!--") {
      if (!skip("-->")) return "an SVG comment cut short";
      continue;
    }
    if (v.substr(lt, 2) == "<?") {
      if (!skip("?>")) return "an SVG instruction cut short";
      continue;
    }
    if (v.substr(lt, 2) == "<!") {
      if (!skip(">")) return "an SVG declaration cut short";
      continue;
    }
    // A tag: its end is the first '>' outside quotes.
    std::size_t e = lt + 1;
    // Holds the quote character that opened the current value, so an apostrophe inside double
    // quotes does not end it, nor does a '>' there end the tag.
    char quote = 0;
    for (; e < v.size(); ++e) {
      if (quote != 0) {
        if (v[e] == quote) quote = 0;
      } else if (v[e] == '"' || v[e] == '\'') {
        quote = v[e];
      } else if (v[e] == '>' || v[e] == '<') {
        break;
      }
    }
    // A '<' outside quotes also stops the scan: it means a new tag began before this one ended.
    if (e >= v.size() || v[e] != '>') return "an SVG tag cut short";
    const bool closing = v[lt + 1] == '/';
    const bool empty = v[e - 1] == '/';
    const std::size_t n0 = lt + (closing ? 2 : 1);
    std::size_t n1 = n0;
    while (n1 < e && v[n1] != ' ' && v[n1] != '\t' && v[n1] != '\r' && v[n1] != '\n' &&
           v[n1] != '/' && v[n1] != '>') {
      ++n1;
    }
    const std::string_view name = v.substr(n0, n1 - n0);
    if (name.empty()) return "an SVG tag without a name";
    if (closing) {
      if (open.empty() || open.back() != name) return "SVG elements not closed in order";
      open.pop_back();
      if (open.empty()) root_done = true;
    } else {
      if (root_done) return "a second SVG root";
      if (open.empty() && name != "svg") return "an SVG whose root is not svg";
      if (!empty) {
        open.push_back(name);
      } else if (open.empty()) {
        // A root that closes itself is never pushed, so it has to end the document here.
        root_done = true;
      }
    }
    at = e + 1;
  }
  if (!open.empty() || !root_done) return "no SVG end";
  // The test in the loop sees only text before another '<'; this one covers what follows the last
  // tag.
  if (v.substr(at).find_first_not_of(" \t\r\n") != std::string_view::npos) {
    return "text after the SVG's end";
  }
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
  // pread leaves the descriptor's offset alone. A failed read or an empty file gives an empty
  // head, which matches no signature.
  const ssize_t n = ::pread(fd, b, sizeof b, 0);
  const std::string_view head(b, n > 0 ? static_cast<std::size_t>(n) : 0);
  // An XML header alone is not enough: "<svg" must also appear within the 512 bytes read, so other
  // XML files are not taken for pictures.
  return head.starts_with("\x89PNG\r\n\x1a\n") || head.starts_with("%PDF-") ||
         ((head.starts_with("<?xml") || head.starts_with("<svg")) &&
          head.find("<svg") != std::string_view::npos);
}

constexpr toolkit::OutputKind kPicture{
    "a picture", "its first bytes are not those of a PNG, SVG or PDF file", holds_picture};

}  // namespace

// Has to come first: it stores the name that later messages show.
std::string check_target(const std::string& name, const std::string& input, bool force, Target& t) {
  t.name = name;
  return t.out.check(name, input, force, kPicture);
}

namespace {

// The stream's write and close (fopencookie): every byte counted, the first
// failure kept; a failed write fails the stream too (PLplot goes on, its
// picture is not put in place).
ssize_t stream_write(void* cookie, const char* p, std::size_t n) {
  auto* st = static_cast<StreamState*>(cookie);
  std::size_t done = 0;
  while (done < n) {
    const ssize_t w = ::write(st->fd, p + done, n - done);
    // An interrupted write is simply repeated, and a partial one goes on from p + done.
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      // write giving 0 sets no errno, so EIO stands in for it.
      if (st->error == 0) st->error = w < 0 ? errno : EIO;
      return -1;
    }
    done += static_cast<std::size_t>(w);
    st->bytes += w;
  }
  return static_cast<ssize_t>(n);
}

// May run from an fclose outside this code; the closed flag then keeps close_stream from closing
// the same FILE again. A close error counts like a write error, since some file systems report a
// failed write only here.
int stream_close(void* cookie) {
  auto* st = static_cast<StreamState*>(cookie);
  st->closed = true;
  const int r = ::close(st->fd);
  if (r != 0 && st->error == 0) st->error = errno;
  st->fd = -1;
  return r;
}

void close_stream(Target& t) {
  if (t.file != nullptr && t.stream != nullptr && !t.stream->closed) std::fclose(t.file);
  t.file = nullptr;
}

}  // namespace

std::string make_temp(Target& t) {
  if (std::string why = t.out.create(false); !why.empty()) return why;
  t.stream = std::make_unique<StreamState>();
  // The stream gets a duplicate descriptor, so that closing it leaves t.out's own open for
  // check_whole to read back.
  t.stream->fd = ::fcntl(t.out.fd(), F_DUPFD_CLOEXEC, 0);
  if (t.stream->fd >= 0) {
    t.file = ::fopencookie(t.stream.get(), "w", {nullptr, stream_write, nullptr, stream_close});
    // Without a stream, stream_close will never run, so the duplicate is closed by hand.
    if (t.file == nullptr) ::close(t.stream->fd);
  }
  if (t.file == nullptr) {
    // Saved before discard(), whose own system calls may change errno.
    const int e = errno;
    t.out.discard();
    return toolkit::shown(t.name) + ": cannot write the picture: " + std::strerror(e);
  }
  return "";
}

void discard(Target& t) {
  close_stream(t);
  t.out.discard();
}

std::string check_whole(Target& t, Format format) {
  // fclose flushes the last buffered bytes through stream_write, so the error and byte count are
  // final only after this.
  close_stream(t);
  const StreamState st = t.stream != nullptr ? *t.stream : StreamState{};
  if (st.error != 0) {
    t.out.discard();
    return toolkit::shown(t.name) + ": cannot write the picture: " + std::strerror(st.error) +
           " (an older picture is left as it was)";
  }
  // Read back through the temporary file's own descriptor: all of it, and
  // a whole picture.
  std::string bytes;
  {
    char buf[1 << 16];
    // The duplicate shares its file offset with t.out's descriptor and left it at the end of the
    // data; pread with its own position is unaffected.
    for (off_t at = 0;;) {
      const ssize_t n = ::pread(t.out.fd(), buf, sizeof buf, at);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        const int e = errno;
        t.out.discard();
        return toolkit::shown(t.name) + ": the picture could not be read back: " + std::strerror(e);
      }
      if (n == 0) break;
      bytes.append(buf, static_cast<std::size_t>(n));
      at += n;
    }
  }
  std::string why = whole_picture(bytes, format);
  // Catches a length that differs although the structure looks whole. The checker's reason, if
  // there is one, takes precedence.
  if (why.empty() && static_cast<std::int64_t>(bytes.size()) != st.bytes) {
    why = std::to_string(bytes.size()) + " of " + std::to_string(st.bytes) + " bytes";
  }
  if (!why.empty()) {
    t.out.discard();
    return toolkit::shown(t.name) + ": the picture was not written whole (" + why +
           "; the file system may be full)";
  }
  return "";
}

// Call only after check_whole returned "", since each of its failures has already discarded the
// output.
std::string place(Target& t) { return t.out.commit(); }

}  // namespace recplot
