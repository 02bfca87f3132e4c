// Fuzzes the RESOLVE plan with records of any bytes (one a line: URL, a tab,
// the content type, a tab, the cached path; an empty line is no record):
// every record comes back as it was given, no two URLs share a local file
// or have a file where another's folder is, every URL finds the file of its
// latest record, and every sibling sheet is a file of its own.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "index/cache_record.h"
#include "run/plan.h"
#include "run/settings.h"

namespace {

using veska::fuzz::check;

std::string_view cut(std::string_view& rest, char end) {
  const std::size_t at = rest.find(end);
  const std::string_view field = rest.substr(0, at);
  rest =
      at == std::string_view::npos ? std::string_view() : rest.substr(at + 1);
  return field;
}

std::string shown(const veska::index::CacheRecord& r) {
  return r.url + "|" + r.content_type + "|" + r.cached_path + "|" +
         std::to_string(r.number) + (r.complete ? "c" : "");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size == 0) return 0;
  // The first byte: how many workers prepare the batches.
  const unsigned workers = 1 + data[0] % 3;
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::vector<veska::index::CacheRecord> records;
  while (!rest.empty()) {
    std::string_view line = cut(rest, '\n');
    veska::index::CacheRecord r;
    r.complete = !line.empty();
    r.url = cut(line, '\t');
    r.content_type = cut(line, '\t');
    r.cached_path = line;
    r.number = static_cast<long>(records.size()) - 3;
    r.last_accessed = -r.number * 1000003;
    records.push_back(std::move(r));
  }
  veska::run::Settings settings;
  veska::run::Plan plan(
      settings,
      [](const std::string& path) {
        return path.find('x') == std::string::npos;
      },
      workers);
  for (const veska::index::CacheRecord& r : records) plan.add(r);
  plan.finish();
  check(plan.size() == records.size(), "one planned record a record",
        std::to_string(plan.size()), std::to_string(records.size()));
  veska::index::CacheRecord back;
  std::map<std::string, std::string> url_of_local;  // local -> its URL
  std::map<std::string, std::size_t> latest;        // URL -> its last record
  for (std::size_t k = 0; k < plan.size(); ++k) {
    plan.record(k, back);
    check(shown(back) == shown(records[k]) &&
              back.last_accessed == records[k].last_accessed,
          "a record comes back as it was given", shown(back),
          shown(records[k]));
    const veska::run::Placement placement = plan.placement(k);
    if (placement.refused()) continue;
    const std::string url =
        plan.url(k).empty() ? records[k].url : std::string(plan.url(k));
    auto [it, added] = url_of_local.emplace(placement.local, url);
    check(it->second == url, "two URLs never share a local file", url,
          it->second);
    if (!plan.url(k).empty()) latest[url] = k;
  }
  for (const auto& [file, url] : url_of_local) {
    for (std::size_t slash = file.find('/'); slash != std::string::npos;
         slash = file.find('/', slash + 1)) {
      check(!url_of_local.contains(file.substr(0, slash)),
            "no file where another URL has a folder", file);
    }
  }
  std::string local;
  for (const auto& [url, k] : latest) {
    const veska::run::Placement placement = plan.placement(k);
    const bool readable = records[k].cached_path.find('x') == std::string::npos;
    check(plan.find(url, local) == (readable && !placement.refused()),
          "a URL is found when its latest record has a file to read", url);
    if (readable && !placement.refused()) {
      check(local == placement.local, "a URL finds its latest record's file",
            local, placement.local);
    }
    if (plan.sheet_of(url, local)) {
      check(!url_of_local.contains(local),
            "a sibling sheet is a file of its own", local);
      url_of_local.emplace(local, url + " (sheet)");
    }
  }
  return 0;
}
