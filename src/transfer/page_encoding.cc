// The encoding decision for pages and style sheets.
#include "transfer/page_encoding.h"

#include <array>
#include <string>

#include "naming/ascii.h"

namespace veska::transfer {
namespace {

using naming::PageEncoding;

// Decides whether the bytes of a page or a style sheet are read as UTF-8 or as Windows-1252. Both
// entry points try their sources in a fixed order: the byte order mark, then the charset of the
// content type, then a declaration inside the text, and Windows-1252 when none of these settles
// it. An unknown label does not end the search; the next source is tried. The helpers report
// success as a bool and write their out parameter only then, so a source that fails leaves it
// untouched.
constexpr std::size_t kPrescanLength = 1024;

bool is_space(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_space(static_cast<unsigned char>(text[0]))) {
    text.remove_prefix(1);
  }
  while (!text.empty() && is_space(static_cast<unsigned char>(text.back()))) {
    text.remove_suffix(1);
  }
  return text;
}

// `upper` must already be in capitals, as only `text` is folded. Just the compared prefix is
// folded, which keeps repeated calls along a long text cheap.
bool starts_folded(std::string_view text, std::string_view upper) {
  return text.size() >= upper.size() &&
         naming::ascii_upper(text.substr(0, upper.size())) == upper;
}

bool bom_encoding(std::string_view bytes, PageEncoding& encoding) {
  // UTF-16 would need a decoder of its own: such a page holds NUL bytes
  // and is copied, not converted.
  if (bytes.starts_with("\xEF\xBB\xBF")) {
    encoding = PageEncoding::kUtf8;
    return true;
  }
  return false;
}

// The charset that "charset=" in `content` names (the browser's steps for
// a META content value), or empty.
std::string_view charset_in_content(std::string_view content) {
  std::size_t at = 0;
  for (;;) {
    std::size_t found = std::string_view::npos;
    // Written as a sum so that content shorter than 7 characters cannot wrap the unsigned size.
    // The word may start anywhere, even inside a longer one.
    for (std::size_t i = at; i + 7 <= content.size(); ++i) {
      if (starts_folded(content.substr(i), "CHARSET")) {
        found = i;
        break;
      }
    }
    if (found == std::string_view::npos) return {};
    std::size_t i = found + 7;
    while (i < content.size() &&
           is_space(static_cast<unsigned char>(content[i])))
      ++i;
    if (i >= content.size() || content[i] != '=') {
      // In "charset charset=utf-8" the first word is followed by "c", so the search resumes at 7,
      // finds the second word at 8 and yields "utf-8".
      at = found + 7;  // "charset" without "=": look further on
      continue;
    }
    ++i;
    while (i < content.size() &&
           is_space(static_cast<unsigned char>(content[i])))
      ++i;
    if (i >= content.size()) return {};
    if (content[i] == '"' || content[i] == '\'') {
      const std::size_t close = content.find(content[i], i + 1);
      // An unclosed quote names no charset, and the caller treats that like content without one.
      if (close == std::string_view::npos) return {};
      return content.substr(i + 1, close - i - 1);
    }
    std::size_t end = i;
    while (end < content.size() &&
           !is_space(static_cast<unsigned char>(content[end])) &&
           content[end] != ';') {
      ++end;
    }
    return content.substr(i, end - i);
  }
}

// The browser's prescan of the first bytes of a page for a META that names
// its encoding.
class Prescan {
 public:
  explicit Prescan(std::string_view page)
      : s_(page.substr(0, kPrescanLength)) {}

  bool run(PageEncoding& encoding) {
    while (p_ < s_.size()) {
      if (s_.substr(p_, 4) == "<!--") {
        // Searching from the opener's own dashes lets "<!-->" count as a complete comment.
        const std::size_t close = s_.find("-->", p_ + 2);
        if (close == std::string_view::npos) return false;
        p_ = close + 3;
      } else if (s_[p_] == '<' && starts_folded(s_.substr(p_), "<META") &&
                 p_ + 5 < s_.size() &&
                 (is_space(byte(p_ + 5)) || s_[p_ + 5] == '/')) {
        // Steps over "<META" and the space or slash checked above. That check keeps "<metadata>"
        // out of this branch. If the tag settles nothing, the scan goes on behind it and a later
        // META can still decide.
        p_ += 6;
        if (meta(encoding)) return true;
      } else if (s_[p_] == '<' && p_ + 1 < s_.size() &&
                 (is_letter(byte(p_ + 1)) ||
                  (s_[p_ + 1] == '/' && p_ + 2 < s_.size() &&
                   is_letter(byte(p_ + 2))))) {
        p_ += s_[p_ + 1] == '/' ? 2u : 1u;
        while (p_ < s_.size() && !is_space(byte(p_)) && s_[p_] != '>') ++p_;
        std::string name;
        std::string value;
        // The attributes are read only to be skipped: a ">" or a "<meta" inside a quoted value
        // must not be taken for markup.
        while (attribute(name, value)) {
        }
      } else if (s_.substr(p_, 2) == "<!" || s_.substr(p_, 2) == "</" ||
                 s_.substr(p_, 2) == "<?") {
        const std::size_t close = s_.find('>', p_ + 2);
        if (close == std::string_view::npos) return false;
        p_ = close + 1;
      } else {
        ++p_;
      }
    }
    return false;
  }

 private:
  unsigned char byte(std::size_t i) const {
    return static_cast<unsigned char>(s_[i]);
  }
  static bool is_letter(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  }
  static char lower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 0x20) : c;
  }

  // Expects p_ just behind the tag name and reads through the tag's end. Attributes may come in
  // any order, so the verdict waits until all are read.
  bool meta(PageEncoding& encoding) {
    bool got_pragma = false;
    bool need_pragma = false;
    bool have_charset = false;
    bool charset_ok = false;
    PageEncoding charset = PageEncoding::kWindows1252;
    // The first of a repeated attribute counts; later ones are ignored.
    std::array<bool, 3> seen{};  // http-equiv, content, charset
    std::string name;
    std::string value;
    while (attribute(name, value)) {
      if (name == "http-equiv" && !seen[0]) {
        seen[0] = true;
        got_pragma = naming::ascii_upper(value) == "CONTENT-TYPE";
      } else if (name == "content" && !seen[1]) {
        seen[1] = true;
        // A charset attribute outranks content in either order: here content is passed over if one
        // was seen, and below charset overwrites what content gave.
        if (!have_charset) {
          const std::string_view label = charset_in_content(value);
          if (!label.empty()) {
            have_charset = true;
            charset_ok = encoding_of_label(label, charset);
            need_pragma = true;
          }
        }
      } else if (name == "charset" && !seen[2]) {
        seen[2] = true;
        have_charset = true;
        charset_ok = encoding_of_label(value, charset);
        need_pragma = false;
      }
    }
    // A charset taken from content counts only beside http-equiv="content-type". With
    // content="text/html; charset=utf-8" alone, need_pragma is true and got_pragma false, so the
    // tag is rejected.
    if (!have_charset || (need_pragma && !got_pragma) || !charset_ok) {
      return false;
    }
    encoding = charset;
    return true;
  }

  // The next attribute of a tag at p_, its name in lower case; false at the
  // tag's ">" or the end of the bytes.
  bool attribute(std::string& name, std::string& value) {
    name.clear();
    value.clear();
    while (p_ < s_.size() && (is_space(byte(p_)) || s_[p_] == '/')) ++p_;
    if (p_ >= s_.size() || s_[p_] == '>') {
      // Consumes the ">" so that the scan resumes behind the tag.
      if (p_ < s_.size()) ++p_;
      return false;
    }
    for (;;) {
      if (p_ >= s_.size()) return false;
      const char c = s_[p_];
      // A leading "=" belongs to the name: "=a=b" gives the name "=a" and the value "b".
      if (c == '=' && !name.empty()) break;
      if (is_space(static_cast<unsigned char>(c))) {
        while (p_ < s_.size() && is_space(byte(p_))) ++p_;
        if (p_ < s_.size() && s_[p_] == '=') break;
        return true;
      }
      // The delimiter stays unread, for the next call to skip the slash or end the tag at ">".
      if (c == '/' || c == '>') return true;
      name += lower(c);
      ++p_;
    }
    ++p_;  // the "="
    while (p_ < s_.size() && is_space(byte(p_))) ++p_;
    if (p_ >= s_.size()) return false;
    const char q = s_[p_];
    if (q == '"' || q == '\'') {
      const std::size_t close = s_.find(q, p_ + 1);
      if (close == std::string_view::npos) {
        // An unclosed quote swallows the rest of the bytes, which also ends the scan.
        p_ = s_.size();
        return false;
      }
      for (std::size_t i = p_ + 1; i < close; ++i) value += lower(s_[i]);
      p_ = close + 1;
      return true;
    }
    // A slash does not end an unquoted value: "charset=utf-8/>" gives "utf-8/".
    while (p_ < s_.size() && !is_space(byte(p_)) && s_[p_] != '>') {
      value += lower(s_[p_++]);
    }
    return true;
  }

  std::string_view s_;
  // The read position shared by run, meta and attribute; it only moves forward.
  std::size_t p_ = 0;
};

}  // namespace

bool encoding_of_label(std::string_view label, PageEncoding& encoding) {
  const std::string upper = naming::ascii_upper(trim(label));
  // A META or an @charset rule that can be matched as single bytes is not itself in UTF-16, so
  // those labels mean UTF-8.
  for (std::string_view utf8 :
       {"UTF-8", "UTF8", "UNICODE-1-1-UTF-8", "UNICODE11UTF8", "UNICODE20UTF8",
        "X-UNICODE20UTF8", "UTF-16", "UTF-16LE", "UTF-16BE"}) {
    if (upper == utf8) {
      encoding = PageEncoding::kUtf8;
      return true;
    }
  }
  // Windows-1252 agrees with ISO-8859-1 except at 0x80 to 0x9F, where it has mostly printable
  // characters, and it contains ASCII.
  for (std::string_view latin :
       {"WINDOWS-1252", "ISO-8859-1", "ISO8859-1", "ISO88591", "ISO_8859-1",
        "ISO_8859-1:1987", "ISO-IR-100", "LATIN1", "L1", "CP1252", "CP819",
        "IBM819", "CSISOLATIN1", "X-CP1252", "US-ASCII", "ASCII",
        "ANSI_X3.4-1968"}) {
    if (upper == latin) {
      encoding = PageEncoding::kWindows1252;
      return true;
    }
  }
  return false;
}

std::string_view charset_parameter(std::string_view content_type) {
  std::size_t semicolon = content_type.find(';');
  while (semicolon != std::string_view::npos) {
    content_type.remove_prefix(semicolon + 1);
    // Found before the checks below, because their `continue` relies on it to reach the next
    // parameter. On the last one it is npos, and substr takes all that is left.
    semicolon = content_type.find(';');
    std::string_view parameter = trim(content_type.substr(0, semicolon));
    if (!starts_folded(parameter, "CHARSET")) continue;
    parameter = trim(parameter.substr(7));
    if (parameter.empty() || parameter[0] != '=') continue;
    parameter = trim(parameter.substr(1));
    // The size test keeps a lone quote from serving as both the opening and the closing one.
    if (parameter.size() >= 2 && parameter.front() == '"' &&
        parameter.back() == '"') {
      parameter = parameter.substr(1, parameter.size() - 2);
    }
    return parameter;
  }
  return {};
}

PageEncoding page_encoding(std::string_view page,
                           std::string_view content_type) {
  PageEncoding encoding = PageEncoding::kWindows1252;
  if (bom_encoding(page, encoding)) return encoding;
  if (encoding_of_label(charset_parameter(content_type), encoding)) {
    return encoding;
  }
  if (Prescan(page).run(encoding)) return encoding;
  return PageEncoding::kWindows1252;
}

PageEncoding sheet_encoding(std::string_view sheet,
                            std::string_view content_type) {
  PageEncoding encoding = PageEncoding::kWindows1252;
  if (bom_encoding(sheet, encoding)) return encoding;
  if (encoding_of_label(charset_parameter(content_type), encoding)) {
    return encoding;
  }
  // Exactly '@charset "' as the rule's bytes, as CSS reads it.
  constexpr std::string_view kRule = "@charset \"";
  if (sheet.starts_with(kRule)) {
    // For '@charset "utf-8"' the label starts at 10 and the quote is found at 15, leaving five
    // characters.
    const std::size_t close = sheet.find('"', kRule.size());
    if (close != std::string_view::npos &&
        encoding_of_label(sheet.substr(kRule.size(), close - kRule.size()),
                          encoding)) {
      return encoding;
    }
  }
  return PageEncoding::kWindows1252;
}

}  // namespace veska::transfer
