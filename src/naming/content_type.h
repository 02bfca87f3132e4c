// Content types and file name extensions, in one table: what the naming
// rules call a file, the type an extension implies, and the extension a
// local file needs so that a browser opening it from the disk reads it as
// the type the web server gave.
#ifndef VESKA_NAMING_CONTENT_TYPE_H_
#define VESKA_NAMING_CONTENT_TYPE_H_

#include <array>
#include <string>
#include <string_view>

namespace veska::naming {

struct ExtensionRow {
  std::string_view extension;  // upper case, as a URL may end (".HTML")
  std::string_view type;       // lower case; empty: implies no type
  // One of the naming rules' extensions: under DIRLINK 1 a last part that
  // ends so names a file, not a folder. Fixed: the default mode's names
  // depend on this list.
  bool naming_rule;
};

// The first row of a type gives the extension a local file of that type
// gets (cut to three characters, as a DOS name is).
inline constexpr auto kExtensionTable = std::to_array<ExtensionRow>({
    {"HTM", "text/html", true},
    {"GIF", "image/gif", true},
    {"JPG", "image/jpeg", true},
    {"TIF", "image/tiff", true},
    {"MPG", "video/mpeg", true},
    {"AVI", "video/x-msvideo", true},
    {"MOV", "video/quicktime", true},
    {"QT", "video/quicktime", true},
    {"WAV", "audio/x-wav", true},
    {"AIF", "audio/x-aiff", true},
    {"AU", "audio/basic", true},
    {"TXT", "text/plain", true},
    {"EXE", "", true},
    {"BIN", "", true},
    {"ZIP", "application/zip", true},
    {"GZ", "application/x-gzip", true},
    {"Z", "application/x-compress", true},
    {"RTX", "text/richtext", true},
    {"MDL", "", true},
    {"XPM", "image/x-xpixmap", true},
    {"XBM", "image/x-xbitmap", true},
    {"RGB", "image/x-rgb", true},
    {"PPM", "image/x-portable-pixmap", true},
    {"PGM", "image/x-portable-graymap", true},
    {"PBM", "image/x-portable-bitmap", true},
    {"PNM", "image/x-portable-anymap", true},
    {"RAS", "image/x-cmu-raster", true},
    {"JPE", "image/jpeg", true},
    {"MPE", "video/mpeg", true},
    {"SND", "audio/basic", true},
    {"TAR", "application/x-tar", true},
    {"MAN", "application/x-troff-man", true},
    {"SH", "application/x-sh", true},
    {"LAT", "application/x-latex", true},
    {"CSH", "application/x-csh", true},
    {"RTF", "application/rtf", true},
    {"AI", "application/postscript", true},
    {"EPS", "application/postscript", true},
    {"PS", "application/postscript", true},
    {"SIT", "application/x-stuffit", true},
    {"HQX", "application/mac-binhex40", true},
    {"FIT", "image/fits", true},
    {"LZH", "application/x-lzh", true},
    {"DOC", "application/msword", true},
    {"ME", "text/plain", true},   // READ.ME
    {"1ST", "text/plain", true},  // README.1ST
    {"PNG", "image/png", true},
    {"PDF", "application/pdf", true},
    {"RAM", "audio/x-pn-realaudio", true},
    {"RA", "audio/x-realaudio", true},
    {"DVI", "application/x-dvi", true},
    {"TEX", "application/x-tex", true},
    {"TGZ", "application/x-gzip", true},
    // Beyond the naming rules: types a browser needs to read from disk.
    {"HTML", "text/html", false},
    {"CSS", "text/css", false},
    {"JS", "application/x-javascript", false},
    {"JPEG", "image/jpeg", false},
    {"BMP", "image/bmp", false},
    {"ICO", "image/x-icon", false},
    {"SVG", "image/svg+xml", false},
    {"SWF", "application/x-shockwave-flash", false},
    {"DIR", "application/x-director", false},
    {"DCR", "application/x-director", false},
    {"DXR", "application/x-director", false},
    {"MPEG", "video/mpeg", false},
    {"MID", "audio/midi", false},
    {"MIDI", "audio/midi", false},
    {"AIFF", "audio/x-aiff", false},
    {"CLASS", "application/java", false},
    {"CLA", "application/java", false},  // CLASS as an 8.3 name ends
    {"JAR", "application/java-archive", false},
    {"TIFF", "image/tiff", false},
});

// Other names of a type (left) that the table knows by its right name.
inline constexpr auto kTypeAliases =
    std::to_array<std::pair<std::string_view, std::string_view>>({
        {"text/javascript", "application/x-javascript"},
        {"application/javascript", "application/x-javascript"},
        {"image/pjpeg", "image/jpeg"},
        {"image/jpg", "image/jpeg"},
        {"image/x-png", "image/png"},
        {"image/x-ms-bmp", "image/bmp"},
        {"image/vnd.microsoft.icon", "image/x-icon"},
        {"audio/wav", "audio/x-wav"},
        {"audio/x-midi", "audio/midi"},
        {"audio/mid", "audio/midi"},
        {"audio/aiff", "audio/x-aiff"},
        {"application/gzip", "application/x-gzip"},
        {"application/x-java-archive", "application/java-archive"},
        {"application/x-java-applet", "application/java"},
        {"application/futuresplash", "application/x-shockwave-flash"},
    });

// The type `extension` (any case, without its ".") implies, or empty.
std::string_view type_of_extension(std::string_view extension);

// The type as the table names it: lower case, parameters (";
// charset=...") and white space cut, an alias replaced by its right name.
// Empty unless the result has the form type/subtype.
std::string normal_type(std::string_view type);

// The type of an object: the index's `given` type when it has the form
// type/subtype, else the one the extension of `url`'s path implies, else
// empty (unknown).
std::string object_type(std::string_view given, std::string_view url);

// The extension (upper case, at most three characters, no ".") a local
// file of `type` (as normal_type gives it) needs; empty when the table
// gives the type none.
std::string_view local_extension(std::string_view type);

// Whether a browser renders `type` (as normal_type gives it) as a page.
bool is_html_type(std::string_view type);

}  // namespace veska::naming
#endif  // VESKA_NAMING_CONTENT_TYPE_H_
