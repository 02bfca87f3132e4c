// SURT keys and JSON strings for the WACZ index and page list.
#include "archive/index_lines.h"

#include <algorithm>
#include <vector>

#include "platform/coding.h"

namespace veska::archive {
namespace {

// Changes only A to Z, whatever the locale; bytes from 0x80 up stay, so UTF-8 text is kept whole.
std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& ch : out) {
    const auto c = static_cast<unsigned char>(ch);
    if (c >= 'A' && c <= 'Z') ch = static_cast<char>(c + 0x20);
  }
  return out;
}

// The length of "www", "www2"... and its "." at the start of `host`.
std::size_t www_prefix(std::string_view host) {
  if (host.substr(0, 3) != "www") return 0;
  std::size_t i = 3;
  while (i < host.size() && host[i] >= '0' && host[i] <= '9') ++i;
  // Without the dot it is no prefix: "www2.example.com" gives 5, "wwwx.example.com" and a bare
  // "www" give 0.
  return i < host.size() && host[i] == '.' ? i + 1 : 0;
}

}  // namespace

std::string surt(std::string_view input) {
  std::string url = lower_ascii(input);
  std::size_t at;
  if (url.starts_with("http://")) {
    at = 7;
  } else if (url.starts_with("https://")) {
    at = 8;
  } else {
    return url;
  }
  const std::string_view rest = std::string_view(url).substr(at);
  std::size_t authority_end = rest.find_first_of("/?#");
  if (authority_end == std::string_view::npos) authority_end = rest.size();
  std::string_view authority = rest.substr(0, authority_end);
  if (const std::size_t user = authority.rfind('@');
      user != std::string_view::npos) {
    authority.remove_prefix(user + 1);
  }
  std::string_view host = authority;
  std::string_view port;
  // The last colon starts a port only if no "]" follows it. In "[::1]" it belongs to the address;
  // in "[::1]:80" it comes after the bracket.
  if (const std::size_t colon = authority.rfind(':');
      colon != std::string_view::npos &&
      authority.find(']', colon) == std::string_view::npos) {
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  host.remove_prefix(www_prefix(host));
  std::string key;
  // Takes the labels from the right, with `end` just past the current one. For "example.com" it
  // goes from 11 to 7, giving "com" and then "example", and becomes npos when no dot is left.
  for (std::size_t end = host.size(); end != std::string_view::npos;) {
    // At 0, `end - 1` would wrap round and search the whole host again.
    const std::size_t dot =
        end == 0 ? std::string_view::npos : host.rfind('.', end - 1);
    const std::size_t start = dot == std::string_view::npos ? 0 : dot + 1;
    // An empty first label, from a trailing dot, leaves the key empty and so adds no comma.
    if (!key.empty()) key += ',';
    key.append(host.substr(start, end - start));
    end = dot;
  }
  if (!port.empty()) {
    key += ':';
    key.append(port);
  }
  key += ')';
  std::string_view tail = rest.substr(authority_end);
  // The fragment goes before the search for "?", so a "?" inside it does not start a query.
  if (const std::size_t hash = tail.find('#'); hash != std::string_view::npos) {
    tail = tail.substr(0, hash);
  }
  const std::size_t question = tail.find('?');
  const std::string_view path = tail.substr(0, question);
  key.append(path.empty() ? std::string_view("/") : path);
  if (question != std::string_view::npos && question + 1 < tail.size()) {
    // The parameters in order of their names, as URLSearchParams.sort();
    // parameters of one name keep their order.
    std::vector<std::string_view> params;
    std::string_view query = tail.substr(question + 1);
    while (true) {
      const std::size_t amp = query.find('&');
      // Empty parameters, as in "a=1&&b=2", are dropped.
      if (!query.substr(0, amp).empty()) params.push_back(query.substr(0, amp));
      if (amp == std::string_view::npos) break;
      query.remove_prefix(amp + 1);
    }
    // A parameter without "=" is all name, since substr() takes npos as the rest.
    auto name = [](std::string_view p) { return p.substr(0, p.find('=')); };
    std::stable_sort(params.begin(), params.end(),
                     [&](std::string_view a, std::string_view b) {
                       return name(a) < name(b);
                     });
    char separator = '?';
    for (std::string_view p : params) {
      key += separator;
      key.append(p);
      separator = '&';
    }
  }
  return key;
}

void append_json_string(std::string& out, std::string_view text) {
  out += '"';
  for (char ch : text) {
    // As a signed char, a byte from 0x80 up would be negative and pass for a control character
    // below.
    const auto c = static_cast<unsigned char>(ch);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += ch;
    } else if (c < 0x20 || c == 0x7F) {
      out += "\\u00";
      out += platform::kHexLower[c >> 4];
      out += platform::kHexLower[c & 0xF];
    } else {
      out += ch;
    }
  }
  out += '"';
}

}  // namespace veska::archive
