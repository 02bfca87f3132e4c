// Finds the links of an HTML page where a browser's tokenizer finds them, as
// byte ranges of the page, so that a rewriter can replace them and copy every
// other byte unchanged.
#ifndef VESKA_TRANSFER_HTML_LINKS_H_
#define VESKA_TRANSFER_HTML_LINKS_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "transfer/char_refs.h"

namespace veska::transfer {

enum class LinkKind : unsigned char {
  kAttribute,  // the whole value of a link attribute (A HREF, IMG SRC, ...)
  kRefresh,    // the URL inside the CONTENT of a META HTTP-EQUIV="refresh"
  kCssUrl,     // a url(...) of a STYLE element or a style attribute
};

enum class Quote : unsigned char { kNone, kDouble, kSingle };

struct HtmlLink {
  // Lower-case. A STYLE element's url(...) has tag "style" and an empty
  // attribute: its bytes are raw text, with no character references.
  std::string tag;
  std::string_view attribute;
  LinkKind kind = LinkKind::kAttribute;
  // The quote of the attribute value that holds the link (kNone for the raw
  // text of a STYLE element).
  Quote value_quote = Quote::kNone;
  // The quote right around the link itself: the attribute's for kAttribute,
  // the one after "url=" for kRefresh, the CSS string's for url("...").
  Quote url_quote = Quote::kNone;
  // [begin, end) in the page, as written: character references (in
  // attribute values) and CSS escapes are left in; decode_attribute_value
  // turns the bytes of an attribute-borne link into what the browser reads.
  std::size_t begin = 0;
  std::size_t end = 0;
};

// Every link of `page`, in source order, the ranges increasing and disjoint.
// Reported: HREF of A, AREA, LINK, BASE; SRC of IMG, IMAGE, FRAME, IFRAME,
// SCRIPT, EMBED, INPUT, BGSOUND, LAYER, ILAYER; LOWSRC of IMG, IMAGE;
// BACKGROUND of BODY, TABLE, TR, TD, TH, LAYER, ILAYER; DATA of OBJECT;
// CODEBASE of APPLET; ACTION of FORM; the refresh URL of a META; url(...) in
// STYLE elements and style attributes. Only start tags that end before the
// page does count (a browser drops a tag cut off by the end of the page);
// of an attribute given twice in one tag only the first counts; a value of
// no bytes counts only when quoted (HREF="" names the page itself, HREF=
// names nothing). Never fails: any bytes are a page.
//
// `links` is cleared first and keeps its storage, so that a caller going
// through many pages allocates once.
void find_html_links(std::string_view page, std::vector<HtmlLink>& links);
std::vector<HtmlLink> find_html_links(std::string_view page);

}  // namespace veska::transfer
#endif  // VESKA_TRANSFER_HTML_LINKS_H_
