// Character references ("&amp;", "&#233;", "&eacute") in attribute values,
// decoded as a browser's tokenizer decodes them.
#ifndef VESKA_TRANSFER_CHAR_REFS_H_
#define VESKA_TRANSFER_CHAR_REFS_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "naming/url.h"

namespace veska::transfer {

// Appends to `out` the value a browser makes of the raw bytes of an
// attribute value; with `from`, also the offset in `raw` where the bytes
// behind each output byte begin, and raw.size() after the last.
// The page's other bytes are read in `encoding` (decode_attribute_value).
void decode_character_references(
    std::string_view raw, std::string& out, std::vector<std::size_t>* from,
    naming::PageEncoding encoding = naming::PageEncoding::kWindows1252);

// The value a browser makes of the raw bytes of an attribute value (without
// its quotes): character references decoded under the attribute-value rules
// ("&amp" before "=" or a letter or digit stays as written), CR LF and CR
// made LF, NUL made U+FFFD, and the page's other bytes read in its
// `encoding` (a UTF-8 page's invalid sequences as U+FFFD). The result is
// UTF-8.
std::string decode_attribute_value(
    std::string_view raw,
    naming::PageEncoding encoding = naming::PageEncoding::kWindows1252);

}  // namespace veska::transfer
#endif  // VESKA_TRANSFER_CHAR_REFS_H_
