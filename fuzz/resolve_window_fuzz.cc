// Fuzzes the RESOLVE rewriter read window by window, as a large page is read
// from its file. Invariant: no crash; for any bytes, read as a page or as a
// style sheet (the first byte's low bit), in windows of any size (the
// first byte's other bits, and the second's), the output and the links
// reported are those of the whole page rewritten at once.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fuzz_check.h"
#include "naming/url.h"
#include "transfer/resolve_page.h"

namespace {

using veska::fuzz::check;
using veska::transfer::LocalLink;
using veska::transfer::ResolveContext;

struct Result {
  std::string page;
  std::vector<LocalLink> links;
  std::vector<std::string> sheets;
};

Result convert(std::string_view page, bool sheet, std::size_t window) {
  static const veska::naming::ParsedUrl kUrl =
      veska::naming::parse_url("http://www.example.com/docs/a/page.html");
  static const std::string kFound = "EXAMPLE/DOCS/B/PAGE.HTM";
  static const std::string kSheet = "EXAMPLE/DOCS/B/SHEET.CSS";
  Result result;
  ResolveContext ctx;
  ctx.page_url = &kUrl.url;
  ctx.page_local = "EXAMPLE/DOCS/A/PAGE.HTM";
  ctx.find = [](std::string_view url) {
    return url.size() % 2 == 0 ? &kFound : nullptr;
  };
  ctx.find_sheet = [](std::string_view url) {
    return url.size() % 3 == 0 ? &kSheet : nullptr;
  };
  ctx.rewritten_links = [&result](veska::transfer::LocalLink link) {
    result.links.push_back(std::move(link));
  };
  ctx.restarted = [&result] { result.links.clear(); };
  ctx.sheets_used = &result.sheets;
  ctx.sheet = sheet;
  result.page = veska::transfer::resolve_links(page, ctx, window);
  return result;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size < 2) return 0;
  const bool sheet = (data[0] & 1) != 0;
  const std::size_t window = 1 + (static_cast<std::size_t>(data[0] >> 1) |
                                  static_cast<std::size_t>(data[1]) << 7);
  const std::string_view page = veska::fuzz::input_bytes(data, size, 2);
  const Result whole = convert(page, sheet, std::string_view::npos);
  const Result windowed = convert(page, sheet, window);
  check(windowed.page == whole.page, "windows give the whole page's output",
        windowed.page, whole.page);
  check(windowed.links == whole.links && windowed.sheets == whole.sheets,
        "windows report the whole page's links");
  return 0;
}
