// Test-only: reads lines "BASE<TAB>INPUT" and prints what parse_url makes of
// each, for comparison with a browser's URL parser (url_oracle.mjs).
//
// Fields carry any bytes: "\HH" (two hex digits) is the byte 0xHH, every
// other character stands for itself; a BASE of "-" is no base at all (a
// base "-" is written "\2D"). Each output line is "ok HREF", "failure" or
// "unsupported HOST", HREF and HOST escaped alike (bytes outside
// 0x21-0x7E, and "\", as \HH).
//
//   url_driver [--utf8] [--utf8-query] <pairs >answers
//
// --utf8 reads the bytes as a UTF-8 page (default windows-1252);
// --utf8-query encodes queries as UTF-8 (default: the page's encoding).
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "naming/url.h"

namespace {

using veska::naming::ParsedUrl;
using veska::naming::UrlOptions;
using veska::naming::UrlStatus;

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> unescape(std::string_view field) {
  std::string bytes;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] != '\\') {
      bytes += field[i];
      continue;
    }
    if (i + 2 >= field.size()) return std::nullopt;
    const int hi = hex_digit(field[i + 1]);
    const int lo = hex_digit(field[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    bytes += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return bytes;
}

std::string escape(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b > 0x20 && b < 0x7F && b != '\\') {
      out += c;
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "\\%02X", b);
      out += hex;
    }
  }
  return out;
}

std::string answer(const ParsedUrl& parsed) {
  switch (parsed.status) {
    case UrlStatus::kOk:
      return "ok " + escape(parsed.url.href());
    case UrlStatus::kUnsupportedHost:
      return "unsupported " + escape(parsed.url.host());
    case UrlStatus::kFailure:
      break;
  }
  return "failure";
}

}  // namespace

int main(int argc, char** argv) {
  UrlOptions options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (arg == "--utf8") {
      options.encoding = veska::naming::PageEncoding::kUtf8;
    } else if (arg == "--utf8-query") {
      options.query = veska::naming::QueryEncoding::kUtf8;
    } else {
      std::fprintf(stderr, "url_driver: unknown argument %s\n", argv[i]);
      return 2;
    }
  }
  std::string line;
  int c;
  unsigned long number = 0;
  while ((c = std::getchar()) != EOF) {
    if (c != '\n') {
      line += static_cast<char>(c);
      continue;
    }
    ++number;
    const std::size_t tab = line.find('\t');
    const auto base = unescape(std::string_view(line).substr(0, tab));
    const auto input = tab == std::string::npos
                           ? std::nullopt
                           : unescape(std::string_view(line).substr(tab + 1));
    if (!base || !input) {
      std::fprintf(stderr, "url_driver: line %lu is not BASE<TAB>INPUT\n",
                   number);
      return 2;
    }
    std::string out;
    if (line.substr(0, tab) == "-") {
      out = answer(veska::naming::parse_url(*input, nullptr, options));
    } else {
      const ParsedUrl parsed_base =
          veska::naming::parse_url(*base, nullptr, options);
      if (!parsed_base.ok()) {
        out = answer(parsed_base);
      } else {
        out =
            answer(veska::naming::parse_url(*input, &parsed_base.url, options));
      }
    }
    std::fputs(out.c_str(), stdout);
    std::fputc('\n', stdout);
    line.clear();
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
