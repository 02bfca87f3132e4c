// The title search is a plain scan, not an HTML tokenizer: a page of the
// time writes <TITLE>...</TITLE> near its start, and a miss costs only the
// title in the page list.
#include "archive/page_facts.h"

#include <cstdint>

#include "platform/coding.h"

namespace veska::archive {
namespace {

unsigned char lower(unsigned char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 0x20) : c;
}

bool is_space(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }

// Where `tag` ("<title" or "</title") starts in `text` from `from` on,
// followed by ">", white space or "/"; npos when nowhere.
std::size_t find_tag(std::string_view text, std::string_view tag,
                     std::size_t from) {
  for (std::size_t i = text.find('<', from);
       i != std::string_view::npos && i + tag.size() < text.size();
       i = text.find('<', i + 1)) {
    std::size_t k = 0;
    while (k < tag.size() && lower(static_cast<unsigned char>(text[i + k])) ==
                                 static_cast<unsigned char>(tag[k])) {
      ++k;
    }
    if (k < tag.size()) continue;
    const auto next = static_cast<unsigned char>(text[i + k]);
    if (next == '>' || next == '/' || is_space(next)) return i;
  }
  return std::string_view::npos;
}

// The named references a title of the time uses; others stay as written.
struct NamedReference {
  std::string_view name;
  char32_t cp;
};
constexpr NamedReference kNamed[] = {
    {"amp", '&'},     {"lt", '<'},      {"gt", '>'},      {"quot", '"'},
    {"apos", '\''},   {"nbsp", 0xA0},   {"copy", 0xA9},   {"reg", 0xAE},
    {"auml", 0xE4},   {"ouml", 0xF6},   {"uuml", 0xFC},   {"Auml", 0xC4},
    {"Ouml", 0xD6},   {"Uuml", 0xDC},   {"szlig", 0xDF},  {"eacute", 0xE9},
    {"egrave", 0xE8}, {"agrave", 0xE0}, {"ccedil", 0xE7}, {"aring", 0xE5},
};

// Decodes the reference at text[i] == '&' into `cp`; the count of bytes it
// takes, 0 when it is none.
std::size_t reference(std::string_view text, std::size_t i, char32_t& cp) {
  std::size_t k = i + 1;
  if (k < text.size() && text[k] == '#') {
    ++k;
    const bool hex =
        k < text.size() && lower(static_cast<unsigned char>(text[k])) == 'x';
    if (hex) ++k;
    std::uint32_t value = 0;
    const std::size_t digits = k;
    while (k < text.size()) {
      const auto c = lower(static_cast<unsigned char>(text[k]));
      unsigned digit;
      if (is_digit(c)) {
        digit = c - '0';
      } else if (hex && c >= 'a' && c <= 'f') {
        digit = c - 'a' + 10;
      } else {
        break;
      }
      if (value <= 0x10FFFF) value = value * (hex ? 16 : 10) + digit;
      ++k;
    }
    if (k == digits) return 0;
    if (k < text.size() && text[k] == ';') ++k;
    // As browsers do: 0x80-0x9F are windows-1252; 0, surrogates and values
    // past U+10FFFF are U+FFFD.
    if (value >= 0x80 && value < 0xA0) {
      cp = platform::windows_1252_code_point(static_cast<unsigned char>(value));
    } else if (value == 0 || value > 0x10FFFF ||
               (value >= 0xD800 && value <= 0xDFFF)) {
      cp = 0xFFFD;
    } else {
      cp = value;
    }
    return k - i;
  }
  for (const NamedReference& r : kNamed) {
    if (text.substr(k, r.name.size()) == r.name) {
      k += r.name.size();
      if (k < text.size() && text[k] == ';') ++k;
      cp = r.cp;
      return k - i;
    }
  }
  return 0;
}

}  // namespace

std::string page_title(std::string_view first_bytes) {
  const std::size_t open = find_tag(first_bytes, "<title", 0);
  if (open == std::string_view::npos) return {};
  const std::size_t text_start = first_bytes.find('>', open);
  if (text_start == std::string_view::npos) return {};
  const std::size_t close = find_tag(first_bytes, "</title", text_start + 1);
  if (close == std::string_view::npos) return {};
  const std::string_view raw =
      first_bytes.substr(text_start + 1, close - text_start - 1);
  const bool utf8 = platform::is_valid_utf8(raw);
  std::string title;
  bool space = false;
  for (std::size_t i = 0; i < raw.size() && title.size() < kMaxTitle;) {
    const auto c = static_cast<unsigned char>(raw[i]);
    char32_t cp = c;
    std::size_t taken = 1;
    if (c == '&') {
      if (const std::size_t n = reference(raw, i, cp); n > 0) taken = n;
    }
    i += taken;
    // White space written as a reference is white space too, as the
    // document.title of a browser collapses it.
    if (cp < 0x80 && is_space(static_cast<unsigned char>(cp))) {
      space = true;
      continue;
    }
    if (space && !title.empty()) title += ' ';
    space = false;
    if (taken > 1 || c < 0x80 || !utf8) {
      platform::append_utf8(
          title, taken > 1 ? cp : platform::windows_1252_code_point(c));
    } else {
      title += static_cast<char>(c);
    }
  }
  // Cut to kMaxTitle on a character boundary.
  if (title.size() > kMaxTitle) {
    std::size_t end = kMaxTitle;
    while (end > 0 && (static_cast<unsigned char>(title[end]) & 0xC0) == 0x80)
      --end;
    title.resize(end);
    while (!title.empty() && title.back() == ' ') title.pop_back();
  }
  return title;
}

int http_status(std::string_view headers) {
  if (headers.size() < 12 || headers.substr(0, 5) != "HTTP/") return 0;
  std::size_t i = 5;
  while (
      i < headers.size() &&
      (is_digit(static_cast<unsigned char>(headers[i])) || headers[i] == '.')) {
    ++i;
  }
  if (i == 5 || i + 4 > headers.size() || headers[i] != ' ') return 0;
  int status = 0;
  for (std::size_t k = i + 1; k < i + 4; ++k) {
    const auto c = static_cast<unsigned char>(headers[k]);
    if (!is_digit(c)) return 0;
    status = status * 10 + (c - '0');
  }
  if (i + 4 < headers.size() && headers[i + 4] != ' ' &&
      headers[i + 4] != '\r' && headers[i + 4] != '\n') {
    return 0;
  }
  return status;
}

}  // namespace veska::archive
