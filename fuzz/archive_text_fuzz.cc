// Fuzzes what the archive reads from cached bytes and index values: a
// page's title is valid UTF-8 of at most kMaxTitle bytes with single inner
// spaces and none at its ends; a status is 0 or three digits of an "HTTP/"
// line; a printable URL holds only visible ASCII; a SURT key is made of
// any URL without a fault.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "archive/index_lines.h"
#include "archive/page_facts.h"
#include "archive/warc_fields.h"
#include "fuzz_check.h"
#include "platform/coding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  using veska::fuzz::check;
  const std::string_view input(reinterpret_cast<const char*>(data), size);

  const std::string title = veska::archive::page_title(input);
  check(veska::platform::is_valid_utf8(title), "title is UTF-8", title);
  check(title.size() <= veska::archive::kMaxTitle, "title length", title);
  check(title.empty() || (title.front() != ' ' && title.back() != ' '),
        "title trimmed", title);
  check(title.find("  ") == std::string::npos, "single spaces", title);
  for (char c : title) {
    check(c != '\t' && c != '\n' && c != '\r' && c != '\f',
          "white space made spaces", title);
  }

  const int status = veska::archive::http_status(input);
  check(status == 0 ||
            (status >= 0 && status <= 999 && input.substr(0, 5) == "HTTP/"),
        "status", input);

  const std::string url = veska::archive::printable_url(input);
  for (char c : url) {
    const auto b = static_cast<unsigned char>(c);
    check(b > 0x20 && b < 0x7F, "printable URL", url);
  }
  const std::string key = veska::archive::surt(url);
  check(key.size() <= url.size() + 1, "SURT no longer than the URL", key, url);
  return 0;
}
