// Turns one URL component (a host, a directory or a file name) into an
// upper-case DOS 8.3 name.
#ifndef VESKA_NAMING_DOS_NAME_H_
#define VESKA_NAMING_DOS_NAME_H_

#include <string>
#include <string_view>

namespace veska::naming {

// The longest name dos_name gives: eight of base, ".", three of extension.
inline constexpr int kDosNameMax = 12;

// The byte that stands for `c` in a DOS base name: "^" for 0x00-0x20 and
// 0x80-0xFF, "#" for one of "*+/\?, "_" for one of ,.:;|=, "(" for < or [,
// ")" for > or ], and `c` itself for every other byte (small letters too).
unsigned char safe_char(unsigned char c);

// Rewrites `component` in place. The result depends only on `component` and
// `sep_pos`, so a link and the file it names always agree. Never fails,
// never lengthens the string, never allocates; ".." comes back unchanged,
// "." becomes "_", and only an empty component gives an empty result.
// A base of eight or more characters keeps its first `sep_pos` and its last
// 8 - `sep_pos` characters; a negative `sep_pos` acts as 0, one above 8 as 8.
// The extension is cut to three characters but never passed through
// safe_char, so it may keep bytes a DOS name cannot hold.
void dos_name(std::string& component, int sep_pos);

// The same conversion of `component` into `out` (whose storage is reused):
// the URL mapper converts a piece of a URL without copying it first.
void dos_name(std::string_view component, int sep_pos, std::string& out);

}  // namespace veska::naming
#endif  // VESKA_NAMING_DOS_NAME_H_
