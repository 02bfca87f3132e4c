// CSS escapes.
#include "transfer/css_url.h"

#include "platform/coding.h"

namespace veska::transfer {
namespace {

// Decodes CSS backslash escapes: read_css_escape measures and reads one, and css_unescape runs it
// over a whole value, first handling a final backslash and escaped line ends itself.
bool is_css_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

}  // namespace

CssEscape read_css_escape(std::string_view text, std::size_t i) {
  CssEscape e;
  ++i;
  if (i >= text.size()) {
    e.end = i;
    e.code_point = 0xFFFD;
    return e;
  }
  const auto first = static_cast<unsigned char>(text[i]);
  if (!platform::is_hex_digit(first)) {
    e.end = i + 1;
    e.code_point = first;
    return e;
  }
  e.hex = true;
  char32_t cp = 0;
  for (int digits = 0;
       digits < 6 && i < text.size() &&
       platform::is_hex_digit(static_cast<unsigned char>(text[i]));
       ++digits, ++i) {
    // Six digits reach at most 0xFFFFFF, so cp cannot overflow; "\110000" gives 0x110000, which
    // the range check below turns into U+FFFD.
    cp = cp * 16 + static_cast<char32_t>(platform::hex_digit_value(
                       static_cast<unsigned char>(text[i])));
  }
  // One white space after the digits belongs to the escape; CSS reads CR LF
  // as one line end.
  if (text.substr(i, 2) == "\r\n") {
    i += 2;
  } else if (i < text.size() && is_css_space(text[i])) {
    ++i;
  }
  if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
  e.end = i;
  e.code_point = cp;
  return e;
}

std::string css_unescape(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '\\') {
      out += text[i++];
      continue;
    }
    // Must come before the read of text[i + 1], which would be out of range here.
    if (i + 1 == text.size()) {
      platform::append_utf8(out, 0xFFFD);
      break;
    }
    const char next = text[i + 1];
    // Tested before read_css_escape, which would return the line end as a literal byte.
    if (next == '\n' || next == '\r' || next == '\f') {
      i += text.substr(i + 1, 2) == "\r\n" ? 3u : 2u;
      continue;
    }
    const CssEscape e = read_css_escape(text, i);
    if (e.hex) {
      platform::append_utf8(out, e.code_point);
    } else {
      // Only the lead byte of a UTF-8 character is copied here: for "\" C3 A9, C3 is appended now
      // and A9 by the next pass as plain text.
      out += next;
    }
    i = e.end;
  }
  return out;
}

}  // namespace veska::transfer
