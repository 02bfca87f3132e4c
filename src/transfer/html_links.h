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
  // Set for a link in the HTML a script writes: the quote of the string
  // literal that holds its bytes (which stand in it unescaped).
  char script_quote = 0;
  // A BASE HREF with no value ("<BASE HREF>", "HREF=>"): reported because
  // it is the document's base all the same; `begin` == `end` where it stands.
  bool no_value = false;
  // A LINK whose REL names it a style sheet: the browser reads its object
  // as CSS, whatever type the object has.
  bool stylesheet = false;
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
// names nothing; a BASE HREF of no value is reported as `no_value`). Never
// fails: any bytes are a page.
//
// `links` is cleared first and keeps its storage, so that a caller going
// through many pages allocates once.
//
// With `script_writes`, the links of the HTML that SCRIPT elements write
// with document.write literals (script_writes.h) are reported too, in the
// order of their bytes, when their bytes stand unescaped in one literal.
void find_html_links(std::string_view page, std::vector<HtmlLink>& links,
                     bool script_writes = false);
std::vector<HtmlLink> find_html_links(std::string_view page,
                                      bool script_writes = false);

// The links of a style sheet: its url(...) values and the strings of its
// @import rules, tokenized as CSS does, with an empty tag and attribute
// (the bytes are raw text, no character references).
void find_css_links(std::string_view sheet, std::vector<HtmlLink>& links);

// Bytes that a window of a page leaves after the last construct it counts:
// no reading of a tag, comment or raw text element that ends before them
// looked further than that.
inline constexpr std::size_t kWindowMargin = 64;

// What a window's scan left open at the window's end: a construct whose
// end is found without holding its bytes, which the next window's scan
// starts inside.
enum class Inside : unsigned char {
  kNothing,
  kComment,       // "<!--" up to "-->", "--!>" or the page's end
  kBogusComment,  // a DOCTYPE, "<?", "</" and no letter: up to a ">"
  // The text of TITLE, TEXTAREA, XMP, IFRAME, NOEMBED or NOFRAMES, in which
  // no link is read, up to its end tag.
  kRawText,
};

// How far a window was scanned.
struct WindowScan {
  // The links reported lie before `done`, which is where the next window
  // starts; a tag, SCRIPT or STYLE element (of a sheet: a token) that did
  // not end kWindowMargin bytes before the window's end is scanned again
  // there, and so held whole. A construct of `inside` is not: `done` is as
  // far as its bytes are settled. `done` is 0 when it began the window.
  std::size_t done = 0;
  // A PLAINTEXT start tag made the rest of the page text: no more links.
  bool rest_is_text = false;
  Inside inside = Inside::kNothing;
  // Of Inside::kRawText: the element's name, lower-case (static storage).
  std::string_view raw_text_name;
};

// The links of a window of a page, as find_html_links would report them
// for the whole page: scanned window by window from the start of the page,
// each starting at the last one's `done` inside what it left open
// (`previous`, {} for the first), the links are those of the whole page.
// With `last` the window ends the page; the scan stops after the construct
// that brings `max_links` links, so that a window's links take bounded
// memory however dense.
WindowScan find_html_links_in_window(std::string_view window,
                                     const WindowScan& previous,
                                     std::vector<HtmlLink>& links,
                                     bool script_writes, bool last,
                                     std::size_t max_links);
// The same for a style sheet, as find_css_links.
WindowScan find_css_links_in_window(std::string_view window,
                                    std::vector<HtmlLink>& links, bool last,
                                    std::size_t max_links);

}  // namespace veska::transfer
#endif  // VESKA_TRANSFER_HTML_LINKS_H_
