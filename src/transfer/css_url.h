// CSS as far as links go: the url(...) values of style sheets, style
// elements and style attributes, found as CSS tokenizes them, and the CSS
// escapes read once for both the tokenizer and the URL it found.
#ifndef VESKA_TRANSFER_CSS_URL_H_
#define VESKA_TRANSFER_CSS_URL_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "transfer/html_links.h"

namespace veska::transfer {

// A valid CSS escape: its "\" at text[i] and a character after it that is
// no line end.
struct CssEscape {
  std::size_t end = 0;  // the offset after the escape
  // What it stands for: the code point of up to six hex digits (0, a
  // surrogate or one past 0x10FFFF read as U+FFFD), or the next byte.
  char32_t code_point = 0;
  bool hex = false;  // hex digits, not a byte standing for itself
};
CssEscape read_css_escape(std::string_view text, std::size_t i);

// The URL a CSS url(...) names, `text` the UTF-8 of its bytes: escapes
// ("\69 ", "\(") read as CSS reads them, a character after "\" copied
// whole, a line end after "\" dropped (it continues a quoted string), a
// "\" at the end read as U+FFFD.
std::string css_unescape(std::string_view text);

// The url(...) values of CSS text: url(x) tokens and url("x") strings (and,
// with `imports`, the strings of @import rules), as
// CSS tokenizes them (comments, strings, escapes, numbers with units and
// hashes hide a "url(" that is no url). `found(begin, end, quote)` gets the
// bytes of each URL as written.
class CssScanner {
 public:
  // With `imports`, the string of an @import rule counts as a URL too (a
  // style sheet's own text; the rules of STYLE elements are read as ever).
  // With `safe_end` below the text's size, the text is a window of a longer
  // one: the scan stops before the first token that does not end by then.
  // With `max_found`, the scan stops after the token that reported that
  // many URLs.
  explicit CssScanner(std::string_view css, bool imports = false,
                      std::size_t safe_end = std::string_view::npos,
                      std::size_t max_found = std::string_view::npos)
      : s_(css),
        n_(css.size()),
        imports_(imports),
        safe_end_(std::min(safe_end, css.size())),
        max_found_(max_found) {}

  // Returns where the scan stopped: the text's size, the token that went
  // past `safe_end` (what it reported is found again there), or
  // the end of the token that reached `max_found`.
  template <typename Found>
  std::size_t scan(Found&& report) {
    std::size_t count = 0;
    auto found = [&](std::size_t b, std::size_t e, Quote q) {
      ++count;
      report(b, e, q);
    };
    std::size_t i = 0;
    while (i < n_) {
      const std::size_t token = i;
      const int c = at(i);
      if (c == '/' && at(i + 1) == '*') {
        const std::size_t close = s_.find("*/", i + 2);
        i = close == std::string_view::npos ? n_ : close + 2;
      } else if (c == '"' || c == '\'') {
        i = skip_string(i).end;
      } else if (c == '#') {
        i = (is_name(at(i + 1)) || valid_escape(i + 1)) ? ident(i + 1).end
                                                        : i + 1;
      } else if (is_digit(c) ||
                 ((c == '+' || c == '.' || c == '-') && starts_number(i))) {
        i = numeric(i);
      } else if (c == '-' && at(i + 1) == '-' && at(i + 2) == '>') {
        i += 3;
      } else if (c == '@') {
        if (!starts_ident(i + 1)) {
          ++i;
        } else {
          const std::size_t end = ident(i + 1).end;
          i = imports_ && end == i + 7 && is_import(i + 1)
                  ? import_string(end, found)
                  : end;
        }
      } else if (starts_ident(i)) {
        i = ident_like(i, found);
      } else {
        ++i;
      }
      if (i > safe_end_) return token;
      if (count >= max_found_) return i;
    }
    return n_;
  }

 private:
  struct Ident {
    std::size_t end;
    bool is_url;
  };
  struct String {
    std::size_t end;
    bool ok;      // not cut by a newline
    bool closed;  // by its quote, not by the end of the text
  };

  int at(std::size_t i) const {
    return i < n_ ? static_cast<unsigned char>(s_[i]) : -1;
  }
  static bool is_digit(int c) { return c >= '0' && c <= '9'; }
  static bool is_newline(int c) { return c == '\n' || c == '\r' || c == '\f'; }
  static bool is_space(int c) { return c == ' ' || c == '\t' || is_newline(c); }
  // NUL is read as U+FFFD, a non-ASCII code point.
  static bool is_name_start(int c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' ||
           c >= 0x80 || c == 0;
  }
  static bool is_name(int c) {
    return is_name_start(c) || is_digit(c) || c == '-';
  }
  bool valid_escape(std::size_t i) const {
    return at(i) == '\\' && at(i + 1) != -1 && !is_newline(at(i + 1));
  }
  bool starts_ident(std::size_t i) const {
    const int c = at(i);
    if (c == '-') {
      return is_name_start(at(i + 1)) || at(i + 1) == '-' ||
             valid_escape(i + 1);
    }
    if (c == '\\') return valid_escape(i);
    return is_name_start(c);
  }
  bool starts_number(std::size_t i) const {
    int c = at(i);
    if (c == '+' || c == '-') c = at(++i);
    if (c == '.') c = at(++i);
    return is_digit(c);
  }
  // Steps over the escape at i (a valid one); `value` gets what it stands
  // for.
  std::size_t escape(std::size_t i, std::uint32_t& value) const {
    const CssEscape e = read_css_escape(s_, i);
    value = e.code_point;
    return e.end;
  }
  Ident ident(std::size_t i) const {
    static constexpr char kUrl[] = "url";
    std::size_t matched = 0;
    bool url = true;
    for (;;) {
      std::uint32_t c;
      if (is_name(at(i))) {
        c = static_cast<std::uint32_t>(at(i++));
      } else if (valid_escape(i)) {
        i = escape(i, c);
      } else {
        break;
      }
      if (matched < 3 &&
          (c | 0x20) == static_cast<std::uint32_t>(kUrl[matched])) {
        ++matched;
      } else {
        url = false;
      }
    }
    return {i, url && matched == 3};
  }
  String skip_string(std::size_t i) const {
    const int quote = at(i++);
    for (;;) {
      const int c = at(i);
      if (c == -1) return {n_, true, false};
      if (c == quote) return {i + 1, true, true};
      if (is_newline(c)) return {i, false, false};
      if (c == '\\') {
        if (at(i + 1) == -1) {
          ++i;
        } else if (at(i + 1) == '\r' && at(i + 2) == '\n') {
          i += 3;
        } else if (is_newline(at(i + 1))) {
          i += 2;
        } else {
          std::uint32_t ignored;
          i = escape(i, ignored);
        }
      } else {
        ++i;
      }
    }
  }
  std::size_t numeric(std::size_t i) const {
    if (at(i) == '+' || at(i) == '-') ++i;
    while (is_digit(at(i))) ++i;
    if (at(i) == '.' && is_digit(at(i + 1))) {
      i += 2;
      while (is_digit(at(i))) ++i;
    }
    if ((at(i) == 'e' || at(i) == 'E') &&
        (is_digit(at(i + 1)) ||
         ((at(i + 1) == '+' || at(i + 1) == '-') && is_digit(at(i + 2))))) {
      i += 2;
      while (is_digit(at(i))) ++i;
    }
    if (starts_ident(i)) return ident(i).end;  // a unit: "5url(" is no url
    if (at(i) == '%') return i + 1;
    return i;
  }
  template <typename Found>
  std::size_t ident_like(std::size_t i, Found& found) {
    const Ident name = ident(i);
    std::size_t k = name.end;
    if (!name.is_url || at(k) != '(') return k;
    ++k;
    std::size_t first = k;
    while (is_space(at(first))) ++first;
    const int q = at(first);
    if (q == '"' || q == '\'') {
      // url("..."): a function whose argument is one string.
      const String str = skip_string(first);
      if (!str.ok) return str.end;
      std::size_t after = str.end;
      while (is_space(at(after))) ++after;
      if (at(after) == ')' || at(after) == -1) {
        found(first + 1, str.closed ? str.end - 1 : str.end,
              q == '"' ? Quote::kDouble : Quote::kSingle);
      }
      return str.end;
    }
    // url(x): one token up to ")".
    k = first;
    for (;;) {
      const int c = at(k);
      if (c == -1 || c == ')') {
        if (k > first) found(first, k, Quote::kNone);
        return c == -1 ? n_ : k + 1;
      }
      if (is_space(c)) {
        const std::size_t end = k;
        while (is_space(at(k))) ++k;
        if (at(k) == ')' || at(k) == -1) {
          found(first, end, Quote::kNone);
          return at(k) == -1 ? n_ : k + 1;
        }
        break;
      }
      if (c == '"' || c == '\'' || c == '(' || (c >= 1 && c <= 8) ||
          c == 0x0B || (c >= 0x0E && c <= 0x1F) || c == 0x7F) {
        break;
      }
      if (c == '\\') {
        if (!valid_escape(k)) break;
        std::uint32_t ignored;
        k = escape(k, ignored);
      } else {
        ++k;
      }
    }
    // A bad url: skipped through its ")".
    for (;;) {
      const int c = at(k);
      if (c == -1) return n_;
      if (c == ')') return k + 1;
      if (valid_escape(k)) {
        std::uint32_t ignored;
        k = escape(k, ignored);
      } else {
        ++k;
      }
    }
  }

  // Whether the six bytes at i are "import" in any case.
  bool is_import(std::size_t i) const {
    static constexpr std::string_view kImport = "import";
    for (std::size_t k = 0; k < kImport.size(); ++k) {
      if ((at(i + k) | 0x20) != kImport[k]) return false;
    }
    return true;
  }
  // After "@import": a string URL is reported; a url(...) is left to the
  // scan, which reports it anyway.
  template <typename Found>
  std::size_t import_string(std::size_t i, Found& found) {
    for (;;) {
      while (is_space(at(i))) ++i;
      if (at(i) != '/' || at(i + 1) != '*') break;
      const std::size_t close = s_.find("*/", i + 2);
      i = close == std::string_view::npos ? n_ : close + 2;
    }
    const int q = at(i);
    if (q != '"' && q != '\'') return i;
    const String str = skip_string(i);
    if (str.ok) {
      found(i + 1, str.closed ? str.end - 1 : str.end,
            q == '"' ? Quote::kDouble : Quote::kSingle);
    }
    return str.end;
  }

  std::string_view s_;
  std::size_t n_;
  bool imports_;
  std::size_t safe_end_;
  std::size_t max_found_;
};

}  // namespace veska::transfer
#endif  // VESKA_TRANSFER_CSS_URL_H_
