// Character references in attribute values, decoded as a browser's
// tokenizer decodes them.
#include "transfer/char_refs.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "platform/coding.h"
#include "transfer/named_references.h"

namespace veska::transfer {
namespace {

// What "&#...;" stands for: the replacements a browser makes.
std::uint32_t numeric_reference(std::uint32_t cp) {
  if (cp == 0 || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    return 0xFFFD;
  }
  if (cp >= 0x80 && cp <= 0x9F) {
    return platform::windows_1252_code_point(static_cast<unsigned char>(cp));
  }
  return cp;
}

bool is_digit(unsigned char c) { return c >= '0' && c <= '9'; }
bool is_alnum(unsigned char c) {
  return is_digit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
}
// A byte that stands for itself whatever the encoding, and the table of
// the others.
constexpr bool is_plain(unsigned char c) {
  return c != '&' && c != '\r' && c != 0 && c < 0x80;
}
constexpr std::array<unsigned char, 256> make_special() {
  std::array<unsigned char, 256> t{};
  for (int c = 0; c < 256; ++c) {
    t[static_cast<std::size_t>(c)] =
        is_plain(static_cast<unsigned char>(c)) ? 0 : 1;
  }
  return t;
}
constexpr std::array<unsigned char, 256> kSpecial = make_special();
unsigned char byte_at(std::string_view s, std::size_t i) {
  return static_cast<unsigned char>(s[i]);
}

// The longest name of the table that `text` begins with, or null.
const NamedReference* longest_reference(std::string_view text) {
  std::size_t run = 0;
  while (run < text.size() && run < kLongestReferenceName &&
         is_alnum(byte_at(text, run))) {
    ++run;
  }
  std::size_t len = run;
  if (run < text.size() && text[run] == ';' && run < kLongestReferenceName) {
    ++len;
  }
  for (; len > 0; --len) {
    const std::string_view want = text.substr(0, len);
    const auto it = std::lower_bound(
        kNamedReferences.begin(), kNamedReferences.end(), want,
        [](const NamedReference& r, std::string_view w) { return r.name < w; });
    if (it != kNamedReferences.end() && it->name == want) return &*it;
  }
  return nullptr;
}

}  // namespace

void decode_character_references(std::string_view raw, std::string& out,
                                 std::vector<std::size_t>* from,
                                 naming::PageEncoding encoding) {
  const std::size_t n = raw.size();
  std::size_t i = 0;
  // Every byte written for one step comes from the step's first raw byte.
  auto mark = [&](std::size_t raw_at) {
    if (from != nullptr) from->resize(out.size(), raw_at);
  };
  if (from == nullptr) {
    // Most values hold no reference, CR, NUL or byte above 0x7F: one pass
    // of table look-ups with no early exit, then one copy.
    unsigned char special = 0;
    for (char c : raw) special |= kSpecial[static_cast<unsigned char>(c)];
    if (special == 0) {
      out.append(raw);
      return;
    }
  }
  while (i < n) {
    if (from == nullptr) {
      // Most values are plain ASCII: a run of it in one append.
      std::size_t end = i;
      while (end < n && is_plain(byte_at(raw, end))) ++end;
      out.append(raw, i, end - i);
      i = end;
      if (i == n) break;
    }
    const unsigned char c = byte_at(raw, i);
    const std::size_t start = i;
    if (c == '&') {
      ++i;
      if (i < n && raw[i] == '#') {
        std::size_t k = i + 1;
        const bool hex = k < n && (raw[k] == 'x' || raw[k] == 'X');
        if (hex) ++k;
        const std::size_t digits = k;
        std::uint32_t value = 0;
        for (; k < n; ++k) {
          const int d = hex ? platform::hex_digit_value(byte_at(raw, k))
                            : (is_digit(byte_at(raw, k)) ? raw[k] - '0' : -1);
          if (d < 0) break;
          value = std::min<std::uint32_t>(
              value * (hex ? 16u : 10u) + static_cast<std::uint32_t>(d),
              0x110000);
        }
        if (k > digits) {
          if (k < n && raw[k] == ';') ++k;
          platform::append_utf8(out, numeric_reference(value));
          i = k;
        } else {
          out += '&';  // "&#" or "&#x" with no digit: as written
        }
      } else if (const NamedReference* r = longest_reference(raw.substr(i))) {
        const std::size_t after = i + r->name.size();
        const bool historical =
            r->name.back() != ';' && after < n &&
            (raw[after] == '=' || is_alnum(byte_at(raw, after)));
        if (historical) {
          out += '&';  // "&amp=" or "&ampx": as written
        } else {
          out += r->replacement;
          i = after;
        }
      } else {
        out += '&';
      }
    } else if (c == '\r') {
      out += '\n';
      i += (i + 1 < n && raw[i + 1] == '\n') ? 2u : 1u;
    } else if (c == 0) {
      platform::append_utf8(out, 0xFFFD);
      ++i;
    } else if (c < 0x80) {
      out += static_cast<char>(c);
      ++i;
    } else if (encoding == naming::PageEncoding::kUtf8) {
      const std::size_t length = platform::valid_utf8_length(raw, i);
      if (length == 0) {
        platform::append_utf8(out, 0xFFFD);
        ++i;
      } else {
        out.append(raw, i, length);
        i += length;
      }
    } else {
      platform::append_utf8(out, platform::windows_1252_code_point(c));
      ++i;
    }
    mark(start);
  }
  if (from != nullptr) from->push_back(n);
}

std::string decode_attribute_value(std::string_view raw,
                                   naming::PageEncoding encoding) {
  std::string out;
  out.reserve(raw.size());
  decode_character_references(raw, out, nullptr, encoding);
  return out;
}

}  // namespace veska::transfer
