// The encoding a browser reads a page or a style sheet in, decided from
// its bytes and the content type the server gave, as the browser decides it:
// the RESOLVE rewriter decodes link values and encodes queries in it.
#ifndef VESKA_TRANSFER_PAGE_ENCODING_H_
#define VESKA_TRANSFER_PAGE_ENCODING_H_

#include <string_view>

#include "naming/url.h"

namespace veska::transfer {

// The encoding a label names (the "charset" of a type or a META, any case,
// white space around it cut): utf8 or windows_1252; false for a label of
// another encoding, or of none, which the decision passes over. Labels of
// windows-1252 include iso-8859-1 and us-ascii, as browsers read them; a
// META naming utf-16 means utf-8 (the page's bytes were read already).
bool encoding_of_label(std::string_view label, naming::PageEncoding& encoding);

// The "charset" parameter of a content type ("text/html; charset=utf-8"),
// or empty.
std::string_view charset_parameter(std::string_view content_type);

// A page's encoding: a byte order mark, else the content type's charset,
// else the first META charset or http-equiv content-type of its first
// 1,024 bytes (the browser's prescan), else windows-1252.
naming::PageEncoding page_encoding(std::string_view page,
                                   std::string_view content_type);

// A style sheet's: a byte order mark, else the content type's charset,
// else an @charset rule that opens it, else the encoding of the page that
// linked it (windows-1252 here: a sheet is converted on its own).
naming::PageEncoding sheet_encoding(std::string_view sheet,
                                    std::string_view content_type);

}  // namespace veska::transfer
#endif  // VESKA_TRANSFER_PAGE_ENCODING_H_
