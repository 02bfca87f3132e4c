// Fuzzes the page converter from memory to memory through the reader and
// writer the program uses. A plain, character-by-character reading of the tag
// rules says where the first recognised tag ends and whether the input ends
// inside one: up to there the page comes out as read (DOS line ends aside),
// and the status is 1 exactly when the input ends inside a tag.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz_check.h"
#include "platform/dos_text.h"
#include "transfer/convert_page.h"

namespace {

using veska::fuzz::check;

constexpr const char* kTags[] = {"<A ", "<IMG ", "<IMAGE ", "<BASE ", "<BODY "};
constexpr const char* kAttributes[] = {"HREF", "SRC", "BACKGROUND"};

// The matcher: the candidate grows while some pattern begins with it, and a
// character that fits none drops the candidate, itself included. Plain loops
// over C strings keep it cheap over the 64 KiB pages.
class ReferenceMatcher {
 public:
  template <std::size_t N>
  VESKA_REFERENCE bool completes(char c, const char* const (&patterns)[N]) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    candidate_[length_++] = c;
    for (const char* pattern : patterns) {
      std::size_t i = 0;
      while (i < length_ && pattern[i] != '\0' && pattern[i] == candidate_[i]) {
        ++i;
      }
      if (i < length_) continue;  // differs, or is shorter
      if (pattern[i] == '\0') {
        length_ = 0;
        return true;
      }
      return false;
    }
    length_ = 0;
    return false;
  }

 private:
  char candidate_[16] = {};
  std::size_t length_ = 0;
};

struct Scan {
  std::size_t first_tag_end = std::string::npos;  // after its space
  bool ended_inside = false;
};

VESKA_REFERENCE Scan reference_scan(std::string_view text) {
  Scan scan;
  ReferenceMatcher matcher;
  std::size_t i = 0;
  const std::size_t n = text.size();
  while (i < n) {
    if (!matcher.completes(text[i++], kTags)) continue;
    if (scan.first_tag_end == std::string::npos) scan.first_tag_end = i;
    // Inside the tag, until its ">".
    bool inside = true;
    while (inside) {
      if (i == n) {
        scan.ended_inside = true;
        return scan;
      }
      const char c = text[i++];
      if (c == '>') {
        matcher.completes(c, kAttributes);
        inside = false;
      } else if (matcher.completes(c, kAttributes)) {
        // The value: after the next "=", spaces, perhaps one quote, then up
        // to a quote or ">".
        std::size_t eq = text.find('=', i);
        if (eq == std::string_view::npos) {
          scan.ended_inside = true;
          return scan;
        }
        i = eq + 1;
        while (i < n && text[i] == ' ') ++i;
        if (i < n && text[i] == '"') ++i;
        std::size_t end = text.find_first_of("\">", i);
        if (end == std::string_view::npos) {
          scan.ended_inside = true;
          return scan;
        }
        inside = text[end] != '>';
        i = end + 1;
      }
    }
  }
  return scan;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size < 2) return 0;
  const std::uint8_t options = data[1];
  // data[0] places the page in the file, data[1] picks the settings.
  const std::string raw = veska::fuzz::file_bytes(
      data[0], veska::fuzz::input_bytes(data, size, 2), 'x');

  veska::transfer::PageContext ctx;
  ctx.file_url_prefix = (options & 1) != 0 ? "file:///D|/WWW" : "file:///";
  ctx.page_host = (options & 2) != 0 ? "ABC" : "";
  ctx.link_chg = (options & 4) != 0 ? 0 : 1;
  ctx.dir_link = (options & 8) != 0 ? 0 : 1;
  ctx.sep_pos = (options >> 4) % 10;
  std::vector<veska::transfer::LocalLink> links;
  if ((options & 0x80) != 0) {
    ctx.rewritten_links = [&links](veska::transfer::LocalLink link) {
      links.push_back(std::move(link));
    };
  }

  veska::platform::TextReader in(raw);
  std::string out;
  veska::platform::TextWriter writer(&out);
  const veska::Status status = veska::transfer::convert_stream(in, writer, ctx);
  const bool flushed = writer.close();

  const std::string text = veska::fuzz::dos_translate(raw);
  const Scan scan = reference_scan(text);
  check(flushed, "writing to memory never fails");
  check(!status.is_fatal() && status.is_ended_inside_tag() == scan.ended_inside,
        "ended inside a tag exactly when the input ends inside a recognised "
        "tag",
        status.is_fatal()              ? "fatal"
        : status.is_ended_inside_tag() ? "ended inside a tag"
                                       : "done",
        scan.ended_inside ? "ended inside a tag" : "done");
  // The output is read back as the next program would read it: the writer
  // gives a CR before a newline a CR LF line end of its own.
  const std::string read_back = veska::fuzz::dos_translate(out);
  if (scan.first_tag_end == std::string::npos) {
    check(read_back == text,
          "a page without a recognised tag comes out as read", read_back, text);
  } else {
    check(read_back.compare(0, scan.first_tag_end, text, 0,
                            scan.first_tag_end) == 0,
          "the page up to its first recognised tag comes out as read",
          read_back, text);
  }
  for (const veska::transfer::LocalLink& link : links) {
    check(link.path.find('"') == std::string::npos,
          "a local link holds no quote", link.path);
  }
  return 0;
}
