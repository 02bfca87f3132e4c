// The content type table's look-ups.
#include "naming/content_type.h"

#include <array>

#include "naming/ascii.h"

namespace veska::naming {
namespace {

// Works out an object's content type and the file extension that suits a type. object_type first
// passes the given type through normal_type, which trims, checks, lower-cases and resolves
// aliases; if that yields nothing, it looks up the extension cut from the URL. local_extension
// searches the same table the other way, from type to extension. The look-ups are linear scans of
// constant tables, so row order matters where a type has several rows.
bool is_token_space(unsigned char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f';
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_token_space(static_cast<unsigned char>(text[0]))) {
    text.remove_prefix(1);
  }
  while (!text.empty() &&
         is_token_space(static_cast<unsigned char>(text.back()))) {
    text.remove_suffix(1);
  }
  return text;
}

// The bytes a type or subtype may hold (HTTP token bytes), by byte: every
// record's type is checked while the plan is made.
constexpr std::array<bool, 256> make_token_bytes() {
  std::array<bool, 256> token{};
  for (int c = 0x21; c < 0x7F; ++c) token[static_cast<std::size_t>(c)] = true;
  // With "/" excluded here, normal_type refuses a second slash: "a/b/c" leaves "b/c" as its
  // subtype.
  for (char s : std::string_view("()<>@,;:\\\"/[]?={}")) {
    token[static_cast<unsigned char>(s)] = false;
  }
  return token;
}
constexpr std::array<bool, 256> kTokenBytes = make_token_bytes();

bool is_token(unsigned char c) { return kTokenBytes[c]; }

bool all_token(std::string_view text) {
  // Refuses "text/" and "/html", where one side of the slash is empty.
  if (text.empty()) return false;
  for (char c : text) {
    if (!is_token(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

std::string ascii_lower(std::string_view text) {
  std::string folded(text);
  for (char& c : folded) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 'A' && u <= 'Z') c = static_cast<char>(u + 0x20);
  }
  return folded;
}

// The extension of the last path segment of `url` (no query, no
// fragment), or empty.
std::string_view url_extension(std::string_view url) {
  // The query goes first, so that a slash or dot inside it can't be taken for part of the path.
  url = url.substr(0, url.find_first_of("?#"));
  const std::size_t authority = url.find("//");
  if (authority != std::string_view::npos) {
    const std::size_t path = url.find('/', authority + 2);
    url =
        path == std::string_view::npos ? std::string_view() : url.substr(path);
  }
  // Without any slash find_last_of gives npos, and adding 1 wraps to 0, which keeps the whole
  // string.
  url = url.substr(url.find_last_of("/\\") + 1);
  const std::size_t dot = url.rfind('.');
  return dot == std::string_view::npos ? std::string_view()
                                       : url.substr(dot + 1);
}

}  // namespace

std::string_view type_of_extension(std::string_view extension) {
  // Five is the length of the table's longest extension, CLASS; a longer row would need a higher
  // limit.
  if (extension.empty() || extension.size() > 5) return {};
  const std::string upper = ascii_upper(extension);
  for (const ExtensionRow& row : kExtensionTable) {
    if (row.extension == upper) return row.type;
  }
  return {};
}

std::string normal_type(std::string_view type) {
  type = trim(type.substr(0, type.find(';')));
  const std::size_t slash = type.find('/');
  if (slash == std::string_view::npos || !all_token(type.substr(0, slash)) ||
      !all_token(type.substr(slash + 1))) {
    return {};
  }
  std::string lower = ascii_lower(type);
  // A name is not looked up again, so each alias must point straight at its final type.
  for (const auto& [alias, name] : kTypeAliases) {
    if (lower == alias) return std::string(name);
  }
  return lower;
}

std::string object_type(std::string_view given, std::string_view url) {
  std::string type = normal_type(given);
  if (!type.empty()) return type;
  return std::string(type_of_extension(url_extension(url)));
}

std::string_view local_extension(std::string_view type) {
  // An empty type would otherwise match the first row without a type and return "EXE".
  if (type.empty()) return {};
  for (const ExtensionRow& row : kExtensionTable) {
    // The first match wins: image/jpeg gives JPG, not JPE or JPEG. The cut turns CLASS into CLA.
    if (row.type == type) return row.extension.substr(0, 3);
  }
  return {};
}

// Compares exactly, so "Text/HTML" is false until normal_type has folded it.
bool is_html_type(std::string_view type) {
  return type == "text/html" || type == "application/xhtml+xml";
}

}  // namespace veska::naming
