// Fuzzes the HTML link finder and attribute decoding. Invariants: no crash;
// every link lies in the input, the links in increasing order and disjoint;
// each attribute value's bytes are what its quote says (between two of
// that quote with none inside, or unquoted: not empty, no space or ">",
// not beginning with a quote; a BASE HREF of no value is an empty range);
// making every letter and digit inside the links an "x" changes no link (a
// link's content never decides where links are; a link holding a character
// reference or a CSS escape, whose digits and letters count, is left as it is);
// decoding gives valid UTF-8 and leaves plain text as it is.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "transfer/html_links.h"

namespace {

using veska::fuzz::check;
using veska::transfer::HtmlLink;
using veska::transfer::LinkKind;
using veska::transfer::Quote;

VESKA_REFERENCE bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t n = b < 0x80    ? 1
                    : b >= 0xF0 ? 4
                    : b >= 0xE0 ? 3
                    : b >= 0xC2 ? 2
                                : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (std::size_t k = 1; k < n; ++k) {
      if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
    }
    i += n;
  }
  return true;
}

VESKA_REFERENCE bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

VESKA_REFERENCE bool same(const HtmlLink& a, const HtmlLink& b) {
  return a.tag == b.tag && a.attribute == b.attribute && a.kind == b.kind &&
         a.value_quote == b.value_quote && a.url_quote == b.url_quote &&
         a.begin == b.begin && a.end == b.end;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string_view page = veska::fuzz::input_bytes(data, size, 0);
  const std::vector<HtmlLink> links = veska::transfer::find_html_links(page);

  std::size_t last_end = 0;
  std::string masked(page);
  for (const HtmlLink& l : links) {
    check(l.begin <= l.end && l.end <= page.size(), "a link lies in the page",
          std::to_string(l.begin) + ".." + std::to_string(l.end));
    check(l.begin >= last_end, "links are in order and disjoint");
    last_end = l.end;
    check(!l.tag.empty(), "a link has a tag");
    const std::string_view value = page.substr(l.begin, l.end - l.begin);
    if (l.no_value) {
      check(l.tag == "base" && l.begin == l.end,
            "only a BASE HREF has no value, and no bytes");
    } else if (l.kind == LinkKind::kAttribute) {
      check(l.url_quote == l.value_quote, "an attribute link's quotes agree");
      if (l.value_quote != Quote::kNone) {
        const char q = l.value_quote == Quote::kDouble ? '"' : '\'';
        check(l.begin > 0 && page[l.begin - 1] == q && l.end < page.size() &&
                  page[l.end] == q && value.find(q) == std::string_view::npos,
              "a quoted value sits between its quotes", value);
      } else {
        check(!value.empty() && value[0] != '"' && value[0] != '\'',
              "an unquoted value is not empty and begins with no quote", value);
        for (char c : value) {
          check(!is_space(c) && c != '>',
                "an unquoted value holds no space or >", value);
        }
      }
    }
    // A reference or a CSS escape inside reads its digits and letters.
    const bool masks = value.find_first_of("&\\") == std::string_view::npos;
    for (std::size_t i = l.begin; masks && i < l.end; ++i) {
      const char c = masked[i];
      if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
          (c >= '0' && c <= '9')) {
        masked[i] = 'x';
      }
    }
    const std::string decoded = veska::transfer::decode_attribute_value(value);
    check(valid_utf8(decoded), "decoding gives UTF-8", decoded);
  }

  const std::vector<HtmlLink> again = veska::transfer::find_html_links(masked);
  check(again.size() == links.size(),
        "letters and digits inside links change no link", masked,
        std::string(page));
  for (std::size_t i = 0; i < links.size(); ++i) {
    check(same(links[i], again[i]),
          "letters and digits inside links change no link", masked,
          std::string(page));
  }

  const std::string whole = veska::transfer::decode_attribute_value(page);
  check(valid_utf8(whole), "decoding gives UTF-8", whole);
  bool plain = true;
  for (char c : page) {
    if (c == '&' || c == '\r' || c == '\0' ||
        static_cast<unsigned char>(c) >= 0x80) {
      plain = false;
    }
  }
  if (plain) check(whole == page, "plain text decodes to itself", whole, page);
  return 0;
}
