// Fuzzes what RESOLVE mode reads beyond a page's tags: the document.write
// literals of its scripts, a style sheet's url() and @import values, and
// the encoding decision. Invariants: no crash; every piece of a script's
// written HTML stands in the script byte for byte; the links of a page read
// with its scripts' HTML are in the page, in increasing order and disjoint,
// and a script-borne link holds neither its literal's quote nor "\"; a
// sheet's links lie in it in order, each a url() or @import value whose
// bytes a quote of its own kind does not end; a UTF-8 page's values decode
// to valid UTF-8.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "transfer/html_links.h"
#include "transfer/page_encoding.h"
#include "transfer/script_writes.h"

namespace {

using veska::fuzz::check;
using veska::transfer::HtmlLink;
using veska::transfer::Quote;

VESKA_REFERENCE bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    const auto b = static_cast<unsigned char>(s[i]);
    const std::size_t n = b < 0x80    ? 1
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

VESKA_REFERENCE void check_ordered(const std::vector<HtmlLink>& links,
                                   std::size_t size) {
  std::size_t last_end = 0;
  for (const HtmlLink& l : links) {
    check(l.begin <= l.end && l.end <= size, "a link lies in the input",
          std::to_string(l.begin) + ".." + std::to_string(l.end));
    check(l.begin >= last_end, "links are in order and disjoint");
    last_end = l.end;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string_view input = veska::fuzz::input_bytes(data, size, 0);

  for (const veska::transfer::ScriptWrite& write :
       veska::transfer::find_script_writes(input)) {
    std::size_t html_end = 0;
    std::size_t script_end = 0;
    for (const veska::transfer::ScriptPiece& p : write.pieces) {
      check(p.html_begin >= html_end && p.script_begin >= script_end,
            "pieces are in order");
      check(p.html_begin + p.length <= write.html.size() &&
                p.script_begin + p.length <= input.size(),
            "a piece lies in the HTML and in the script");
      check(write.html.compare(p.html_begin, p.length, input, p.script_begin,
                               p.length) == 0,
            "a piece stands in the script as written");
      html_end = p.html_begin + p.length;
      script_end = p.script_begin + p.length;
    }
  }

  const std::vector<HtmlLink> links =
      veska::transfer::find_html_links(input, /*script_writes=*/true);
  check_ordered(links, input.size());
  for (const HtmlLink& l : links) {
    if (l.script_quote == 0) continue;
    const std::string_view value = input.substr(l.begin, l.end - l.begin);
    check(value.find(l.script_quote) == std::string_view::npos &&
              value.find('\\') == std::string_view::npos,
          "a script-borne link holds no quote of its literal and no escape",
          value);
  }

  std::vector<HtmlLink> sheet;
  veska::transfer::find_css_links(input, sheet);
  check_ordered(sheet, input.size());
  for (const HtmlLink& l : sheet) {
    if (l.url_quote == Quote::kNone) continue;
    const char q = l.url_quote == Quote::kDouble ? '"' : '\'';
    check(l.begin > 0 && input[l.begin - 1] == q,
          "a quoted sheet link follows its quote");
  }

  const veska::naming::PageEncoding encoding =
      veska::transfer::page_encoding(input, {});
  (void)veska::transfer::sheet_encoding(input, {});
  if (encoding == veska::naming::PageEncoding::kUtf8) {
    const std::string decoded =
        veska::transfer::decode_attribute_value(input, encoding);
    check(valid_utf8(decoded), "a UTF-8 page decodes to UTF-8", decoded);
  }
  return 0;
}
