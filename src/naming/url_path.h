// Local names as parts of URLs, and paths resolved lexically.
#ifndef VESKA_NAMING_URL_PATH_H_
#define VESKA_NAMING_URL_PATH_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace veska::naming {

// Where escaped text stands in a URL.
enum class UrlPart {
  kPath,      // "%", "#" and "?" are escaped
  kFragment,  // only "%" and "#": a "?" is plain text there
};

// Appends `text`: a local name may hold "%", "#" or "?", which a browser
// would otherwise read as an escape, a fragment or a query, so they are
// written "%25", "%23" and "%3F". The name on disk keeps them as they are.
void append_url_escaped(std::string& to, std::string_view text,
                        UrlPart part = UrlPart::kPath);

// Escapes, as append_url_escaped does in a path, the bytes of `text` from
// `from` on, in place: a link text is built from its names unescaped, then
// looked at once ("/" is never escaped, so the result is the same).
void escape_url_tail(std::string& text, std::size_t from);

// The length of the scheme name that opens `value` (a letter, then letters,
// digits, "+", "-" or ".", then a colon), or 0 when none does.
std::size_t scheme_length(std::string_view value);

// True when `value` begins with a scheme name of two or more characters and
// a colon that no "/" (or "\\") follows: mailto:joe@x.org, news:comp.lang.c,
// javascript:history.back(). Such a link names nothing a cache holds. A
// one-letter "scheme" is a DOS drive (c:x.gif), and is no such link.
bool is_hostless_scheme(std::string_view value);

// Resolves `path` lexically: "." and empty parts vanish, ".." takes back one
// level (never above the root of an absolute path).
std::string normalize_path(std::string_view path);

// True when normalize_path would give `path` back unchanged: no "." or
// ".." part, no empty part (a "//" or a trailing "/"), not empty. Tells
// whether a path must be made normal at all, without building a string.
bool is_normal_path(std::string_view path);

}  // namespace veska::naming
#endif  // VESKA_NAMING_URL_PATH_H_
