// URL escaping of local names and lexical path resolution.
#include "naming/url_path.h"

#include <array>
#include <vector>

#include "platform/byte_scan.h"

namespace veska::naming {
namespace {

// The next byte of [p, end) that `part` escapes, or `end`.
const unsigned char* next_escape(const unsigned char* p,
                                 const unsigned char* end, UrlPart part) {
  // A fragment search passes over "?", so the "%3F" branch of append_url_escaped is reached for
  // paths alone.
  return part == UrlPart::kPath ? platform::find_any<'%', '#', '?'>(p, end)
                                : platform::find_any<'%', '#'>(p, end);
}

const unsigned char* bytes(std::string_view text) {
  return reinterpret_cast<const unsigned char*>(text.data());
}

}  // namespace

// `from` marks the start of the text not yet appended. Only bytes of `text` are searched, not the
// output, so the "%" of an escape just written is not escaped again; calling this twice on the
// same text would do that, turning "%23" into "%2523".
void append_url_escaped(std::string& to, std::string_view text, UrlPart part) {
  const unsigned char* const begin = bytes(text);
  const unsigned char* const end = begin + text.size();
  const unsigned char* from = begin;
  // Runs that need no escape are appended whole.
  for (const unsigned char* p = next_escape(from, end, part); p != end;
       p = next_escape(from, end, part)) {
    to.append(text.substr(static_cast<std::size_t>(from - begin),
                          static_cast<std::size_t>(p - from)));
    to.append(*p == '%' ? "%25" : *p == '#' ? "%23" : "%3F");
    from = p + 1;
  }
  to.append(text.substr(static_cast<std::size_t>(from - begin)));
}

// `from` may equal the size of `text`, but a larger one makes substr throw std::out_of_range.
void escape_url_tail(std::string& text, std::size_t from) {
  const std::string_view tail = std::string_view(text).substr(from);
  const unsigned char* first =
      next_escape(bytes(tail), bytes(tail) + tail.size(), UrlPart::kPath);
  if (first == bytes(tail) + tail.size()) return;  // the usual case
  const std::size_t cut = from + static_cast<std::size_t>(first - bytes(tail));
  // A copy, because the text is cut off and then appended to the same string it came from. With
  // "dir#/A#B" and `from` 5, the cut is at 6 and "#B" comes back as "%23B"; the "#" before `from`
  // stays.
  const std::string rest = text.substr(cut);
  text.resize(cut);
  append_url_escaped(text, rest);
}

std::size_t scheme_length(std::string_view value) {
  auto is_alpha = [](unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  };
  // Since a scheme starts with a letter, a length found is at least 1 and 0 can only mean none.
  if (value.empty() || !is_alpha(static_cast<unsigned char>(value[0]))) {
    return 0;
  }
  for (std::size_t i = 1; i < value.size(); ++i) {
    const auto c = static_cast<unsigned char>(value[i]);
    if (c == ':') return i;
    if (!is_alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' &&
        c != '.') {
      return 0;
    }
  }
  return 0;
}

bool is_hostless_scheme(std::string_view value) {
  const std::size_t i = scheme_length(value);
  if (i < 2) return false;
  // The size test comes first, so that "mailto:" does not read past its end.
  return i + 1 == value.size() || (value[i + 1] != '/' && value[i + 1] != '\\');
}

// Works on the text alone, without looking at the disk, so a symbolic link before a ".." is not
// followed.
std::string normalize_path(std::string_view path) {
  const bool absolute = !path.empty() && path.front() == '/';
  std::vector<std::string_view> parts;
  std::size_t ups = 0;  // leading ".." of a relative path
  std::size_t i = 0;
  // With "<=" an empty path or a trailing "/" still gets a round, with an empty part that is
  // dropped; `i` then passes the size and the loop ends.
  while (i <= path.size()) {
    std::size_t end = path.find('/', i);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(i, end - i);
    if (part == "..") {
      // A ".." is counted only when no part is left to remove, so the counted ones all stand
      // before the kept parts and a number is enough to restore them.
      if (!parts.empty()) {
        parts.pop_back();
      } else if (!absolute) {
        ++ups;
      }
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = end + 1;
  }
  std::string out = absolute ? "/" : "";
  for (std::size_t k = 0; k < ups; ++k) out += "../";
  for (std::size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out += '/';
    out.append(parts[k]);
  }
  // With no parts left, "../.." has become "../../" and loses its last "/". The size test spares
  // the root "/".
  if (out.size() > 1 && out.back() == '/') out.pop_back();
  return out.empty() ? std::string(".") : out;
}

bool is_normal_path(std::string_view path) {
  if (path == "/" || path == ".") return true;
  const bool absolute = !path.empty() && path.front() == '/';
  // A relative path keeps the ".." it begins with.
  bool leading = !absolute;
  // Stops at the first part normalize_path would drop or resolve. A trailing "/" leaves one more,
  // empty part, which fails; so does the empty path in its first round.
  for (std::size_t i = absolute ? 1 : 0;;) {
    std::size_t end = path.find('/', i);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(i, end - i);
    if (part.empty() || part == "." || (part == ".." && !leading)) {
      return false;
    }
    // Once an ordinary part is seen this stays false, so "../../a" is normal but "../a/.." is not.
    leading = leading && part == "..";
    if (end == path.size()) return true;
    i = end + 1;
  }
}

}  // namespace veska::naming
