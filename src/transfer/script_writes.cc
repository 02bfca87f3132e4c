// The document.write literal reader.
#include "transfer/script_writes.h"

#include "platform/coding.h"

namespace veska::transfer {
namespace {

constexpr std::string_view kCall = "document.write";

// Takes unsigned char, like is_ident_byte, so callers cast first. A byte of 0x80 or more would be
// negative where plain char is signed.
bool is_js_space(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' ||
         c == '\v';
}

// Bytes of 0x80 and up count as name bytes, so a UTF-8 letter just before "document.write" makes
// it the tail of a longer name.
bool is_ident_byte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
         (c >= '0' && c <= '9') || c == '_' || c == '$' || c >= 0x80;
}

class Reader {
 public:
  explicit Reader(std::string_view s) : s_(s) {}

  // The call's arguments from just after its "("; false when they are not
  // all literals joined with "+" up to the ")".
  bool arguments(std::size_t p, ScriptWrite& write) {
    // Setting p_ anew lets one Reader serve each call in the script. On false, `write` may already
    // hold the values of earlier literals, so the caller must drop it.
    p_ = p;
    for (;;) {
      skip_space_and_comments();
      if (!literal(write)) return false;
      skip_space_and_comments();
      if (p_ >= s_.size()) return false;
      const char c = s_[p_++];
      if (c == ')') return true;
      // A comma joins as "+" does. After either one the loop needs another literal.
      if (c != '+' && c != ',') return false;
    }
  }

 private:
  void skip_space_and_comments() {
    while (p_ < s_.size()) {
      if (is_js_space(static_cast<unsigned char>(s_[p_]))) {
        ++p_;
      } else if (s_.substr(p_, 2) == "/*") {
        const std::size_t close = s_.find("*/", p_ + 2);
        // An unclosed comment moves p_ to the end of the script, where arguments() gives up on the
        // call.
        p_ = close == std::string_view::npos ? s_.size() : close + 2;
      } else if (s_.substr(p_, 2) == "//") {
        const std::size_t line = s_.find('\n', p_);
        p_ = line == std::string_view::npos ? s_.size() : line;
      } else {
        return;
      }
    }
  }

  // A '...' or "..." literal at p_, its value appended to write.html.
  bool literal(ScriptWrite& write) {
    if (p_ >= s_.size() || (s_[p_] != '"' && s_[p_] != '\'')) return false;
    const char quote = s_[p_++];
    std::size_t run = p_;  // where the current piece began in the script
    std::size_t run_html = write.html.size();
    // Ends the run of plain bytes before script offset `end`; an empty run, as between two
    // adjacent escapes, adds no piece.
    auto close_piece = [&](std::size_t end) {
      if (end > run) {
        write.pieces.push_back({run_html, run, end - run, quote});
      }
    };
    while (p_ < s_.size()) {
      const char c = s_[p_];
      if (c == quote) {
        close_piece(p_);
        ++p_;
        return true;
      }
      if (c == '\n' || c == '\r') return false;  // a literal ends its line
      if (c != '\\') {
        write.html += c;
        ++p_;
        continue;
      }
      // The piece must end before the backslash, and both starts are set again after the escape,
      // because script and HTML offsets drift apart there. In document.write('a\'b') the pieces
      // are "a" (script 16, HTML 0) and "b" (script 19, HTML 2).
      close_piece(p_);
      if (!escape(write.html)) return false;
      run = p_;
      run_html = write.html.size();
    }
    return false;
  }

  // The escape at p_ ("\"), its value appended to `out`.
  bool escape(std::string& out) {
    ++p_;
    if (p_ >= s_.size()) return false;
    const char c = s_[p_++];
    switch (c) {
      case 'n':
        out += '\n';
        return true;
      case 't':
        out += '\t';
        return true;
      case 'r':
        out += '\r';
        return true;
      case 'b':
        out += '\b';
        return true;
      case 'f':
        out += '\f';
        return true;
      case 'v':
        out += '\v';
        return true;
      case '\r':  // a line continuation writes nothing
        // CR LF is one line end. An LF left here would make literal() reject the call.
        if (p_ < s_.size() && s_[p_] == '\n') ++p_;
        return true;
      case '\n':
        return true;
      case 'x':
        return code_point(2, out);
      case 'u':
        if (p_ < s_.size() && s_[p_] == '{') {
          const std::size_t close = s_.find('}', p_);
          // p_ is still on the "{", so a distance of 7 means six digits; "{}" fails later, in
          // code_point(), with zero digits.
          if (close == std::string_view::npos || close - p_ > 7) return false;
          ++p_;
          if (!code_point(close - p_, out)) return false;
          ++p_;  // the "}"
          return true;
        }
        return code_point(4, out);
      default:
        // "\0" and the legacy octal escapes are code points too; every
        // other character stands for itself.
        if (c >= '0' && c <= '7') {
          while (p_ < s_.size() && s_[p_] >= '0' && s_[p_] <= '7') ++p_;
          out += c == '0' ? '\0' : '?';
          return true;
        }
        // So "<\/A>" gives the HTML "</A>", with pieces "<" and "A>" around the escape.
        out += c;
        return true;
    }
  }

  bool code_point(std::size_t digits, std::string& out) {
    // p_ never passes the end, so the subtraction cannot wrap.
    if (digits == 0 || s_.size() - p_ < digits) return false;
    unsigned value = 0;
    for (std::size_t k = 0; k < digits; ++k) {
      const int d =
          platform::hex_digit_value(static_cast<unsigned char>(s_[p_ + k]));
      if (d < 0) return false;
      value = value * 16 + static_cast<unsigned>(d);
    }
    p_ += digits;
    out += value < 0x80 ? static_cast<char>(value) : '?';
    return true;
  }

  std::string_view s_;
  std::size_t p_ = 0;
};

}  // namespace

const ScriptPiece* ScriptWrite::piece_of(std::size_t begin,
                                         std::size_t end) const {
  // A range that crosses an escape or the join of two literals gets null, even if its bytes are
  // adjacent in `html`.
  for (const ScriptPiece& piece : pieces) {
    if (begin >= piece.html_begin && end <= piece.html_begin + piece.length) {
      return &piece;
    }
  }
  return nullptr;
}

std::vector<ScriptWrite> find_script_writes(std::string_view script) {
  std::vector<ScriptWrite> writes;
  Reader reader(script);
  std::size_t at = script.find(kCall);
  while (at != std::string_view::npos) {
    std::size_t p = at + kCall.size();
    // "mydocument.write" is refused, but "window.document.write" passes, since "." is no name
    // byte.
    const bool own_name =
        at == 0 || !is_ident_byte(static_cast<unsigned char>(script[at - 1]));
    // "ln" must follow at once, before any space; in "document.writer(" the "r" then fails the "("
    // test.
    if (script.substr(p, 2) == "ln") p += 2;
    while (p < script.size() &&
           is_js_space(static_cast<unsigned char>(script[p]))) {
      ++p;
    }
    if (own_name && p < script.size() && script[p] == '(') {
      ScriptWrite write;
      if (reader.arguments(p + 1, write) && !write.html.empty()) {
        writes.push_back(std::move(write));
      }
    }
    // Moves on past the name whether or not the call was read, so the loop always ends.
    at = script.find(kCall, at + kCall.size());
  }
  return writes;
}

}  // namespace veska::transfer
