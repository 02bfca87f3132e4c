// The flat plan against the plan it replaced, kept here as the reference:
// node-based maps and whole records, plain enough to read as the rules.
#include "run/plan.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "naming/content_type.h"
#include "naming/map_url.h"
#include "naming/typed_name.h"
#include "naming/unique_name.h"
#include "naming/url.h"
#include "run/settings.h"

namespace veska::run {
namespace {

// Checks the flat Plan by planning the same records a second time with simple maps and comparing
// the results. ReferencePlan names each record as it is added, in a tree of Folders that remember
// the names taken, and names the sibling sheets in finish(), after the last add. expect_same_plans
// feeds both plans, finishes both, then compares placements, records and look-ups. Its input is a
// hand-written table of colliding URLs or a generated index. A last test covers claim_sheet, which
// the reference does not model.
class ReferencePlan {
 public:
  struct Planned {
    index::CacheRecord record;
    // Serialised without its fragment; empty when the record is incomplete or its URL does not
    // parse, and then by_url_ has no entry for it.
    std::string url;
    Placement placement;
    bool unreadable = false;
  };

  ReferencePlan(const Settings& settings,
                std::function<bool(const std::string&)> exists)
      : settings_(settings), exists_(std::move(exists)) {}

  // Settles the placement at once, so the order of calls decides which of two colliding names gets
  // the "~N" form. Every way out pushes one entry to records_ and one to folders_, which keeps the
  // two in step for finish().
  void add(index::CacheRecord record) {
    Planned planned;
    if (record.complete) {
      naming::ParsedUrl parsed = naming::parse_url(record.url);
      if (parsed.ok()) planned.url = parsed.url.href_without_fragment();
    }
    planned.record = std::move(record);
    if (planned.record.complete && exists_) {
      // A copy, because slash_path changes the path in place and the record must be given back as
      // it came.
      std::string cached = planned.record.cached_path;
      slash_path(cached);
      planned.unreadable = !exists_(cached);
    }
    Placement& placement = planned.placement;
    const std::size_t index = records_.size();
    if (!planned.record.complete) {
      placement.refusal = {"fewer than five fields", RefusalKind::kSilent};
      records_.push_back(std::move(planned));
      folders_.push_back(nullptr);
      return;
    }
    if (!planned.url.empty()) {
      auto seen = by_url_.find(planned.url);
      if (seen != by_url_.end()) {
        // A repeated URL takes over the whole earlier placement, type and refusal included, even
        // if its own content type differs. The old index must be used before it is overwritten
        // below.
        placement = records_[seen->second].placement;
        folders_.push_back(folders_[seen->second]);
        seen->second = index;
        records_.push_back(std::move(planned));
        return;
      }
    }
    // This view points into `planned`, so its last use must come before `planned` is moved into
    // records_.
    const std::string_view url = planned.url.empty()
                                     ? std::string_view(planned.record.url)
                                     : planned.url;
    naming::MappedUrl mapped =
        naming::map_url(url, settings_.seppos, settings_.dirlink);
    Folder* folder = nullptr;
    placement.type = naming::object_type(planned.record.content_type, url);
    naming::type_local_name(mapped, placement.type);
    if (!mapped.has_host()) {
      placement.refusal = {"the URL names no file", RefusalKind::kUnsafe};
    } else if (std::optional<Refusal> refusal =
                   refuse_unsafe_path(mapped.local_parts(), mapped.file_name(),
                                      PathRule::kEveryPartNamed)) {
      placement.refusal = *refusal;
    } else {
      placement.local = assign(mapped, placement.renamed, folder);
      placement.has_host = placement.local.find('/') != std::string::npos;
    }
    records_.push_back(std::move(planned));
    folders_.push_back(folder);
    Planned& added = records_.back();
    added.placement.page_url = added.url.empty() ? added.record.url : added.url;
    // A refused record is entered too, so that a repeat of its URL gets the same refusal; find()
    // gives nothing for its empty local name.
    if (!added.url.empty()) by_url_.emplace(added.url, index);
  }

  // Sheets are named only when every record has its name, so that none takes a name a later record
  // asks for: notes.css keeps NOTES.CSS, and the sheet of the earlier notes.txt becomes
  // NOTES~1.CSS.
  void finish() {
    sheets_.assign(records_.size(), std::string());
    for (std::size_t index = 0; index < records_.size(); ++index) {
      const Planned& record = records_[index];
      const Placement& placement = record.placement;
      // Only the latest record of a URL gets a sheet. The empty test must come first, since find()
      // would give end() for a record without a URL.
      if (record.url.empty() || by_url_.find(record.url)->second != index ||
          placement.refused() || placement.type.empty() ||
          placement.type == "text/css") {
        continue;
      }
      if (!naming::is_html_type(placement.type) &&
          !placement.type.starts_with("text/")) {
        continue;
      }
      const std::string& local = placement.local;
      const std::size_t slash = local.rfind('/');
      Folder* folder = folders_[index];
      std::string name =
          local.substr(slash == std::string::npos ? 0 : slash + 1);
      // Cuts at the first dot; without one, find() gives npos and min() keeps the whole name.
      // INDEX~1.HTM ends as INDEX~1.CSS.
      name.resize(std::min(name.find('.'), name.size()));
      name += ".CSS";
      std::string assigned = naming::unique_dos_name(
          name,
          [folder](std::string_view n) { return folder->taken.contains(n); });
      folder->taken.insert(assigned);
      sheets_[index] =
          (slash == std::string::npos ? std::string()
                                      : local.substr(0, slash + 1)) +
          assigned;
    }
  }

  const std::deque<Planned>& records() const { return records_; }

  // Answers from the latest record alone: if its cached file is missing the result is null, even
  // when an earlier record of the URL was readable.
  const std::string* find(const std::string& url) const {
    auto it = by_url_.find(url);
    if (it == by_url_.end() || records_[it->second].unreadable) return nullptr;
    const std::string& local = records_[it->second].placement.local;
    return local.empty() ? nullptr : &local;
  }

  // Needs finish() first, as sheets_ has no entries until then.
  const std::string* sheet_of(const std::string& url) const {
    auto it = by_url_.find(url);
    if (it == by_url_.end() || records_[it->second].unreadable ||
        sheets_[it->second].empty()) {
      return nullptr;
    }
    return &sheets_[it->second];
  }

 private:
  struct Folder {
    // Holds the names of files and folders alike, since both share one directory.
    std::set<std::string, std::less<>> taken;
    // Keyed by the name before any "~N". Subfolders stay at one address as the map grows, which
    // the raw pointers in folders_ rely on.
    std::map<std::string, std::pair<std::string, std::unique_ptr<Folder>>,
             std::less<>>
        folders;
  };

  // Walks from the root through the folder parts, making those not met before, then takes a free
  // name for the file. `folder` is left at the one holding the file; `renamed` is only ever turned
  // on, so it must come in false.
  std::string assign(const naming::MappedUrl& mapped, bool& renamed,
                     Folder*& folder) {
    folder = &root_;
    std::string path;
    // Captures the pointer by reference, so one test serves whichever folder the walk has reached.
    auto is_taken = [&folder](std::string_view name) {
      return folder->taken.contains(name);
    };
    const std::span<const std::string> parts = mapped.local_parts();
    for (const std::string& name : parts.first(parts.size() - 1)) {
      // Looked up by the original name: if a file took PICS first, the folder becomes PICS~1 once,
      // and later URLs below it find that same folder.
      auto it = folder->folders.find(name);
      if (it == folder->folders.end()) {
        std::string assigned = naming::unique_dos_name(name, is_taken);
        // Must come before the move below empties `assigned`.
        folder->taken.insert(assigned);
        it = folder->folders
                 .emplace(name, std::make_pair(std::move(assigned),
                                               std::make_unique<Folder>()))
                 .first;
      }
      renamed = renamed || it->second.first != name;
      path += it->second.first;
      path += '/';
      folder = it->second.second.get();
    }
    const std::string& name = mapped.file_name();
    // Unlike a folder, a file is never shared here: add() has already settled repeated serialised
    // URLs, so an equal name needs a file of its own.
    std::string assigned = naming::unique_dos_name(name, is_taken);
    renamed = renamed || assigned != name;
    folder->taken.insert(assigned);
    path += assigned;
    return path;
  }

  const Settings& settings_;
  std::function<bool(const std::string&)> exists_;
  std::deque<Planned> records_;
  std::unordered_map<std::string, std::size_t> by_url_;
  Folder root_;
  // One per record, in step with records_: the folder of its file, or null when the record is
  // refused.
  std::vector<Folder*> folders_;
  std::vector<std::string> sheets_;
};

// A cached file is "missing" when its path ends in "x".
bool exists_unless_x(const std::string& path) {
  return path.empty() || path.back() != 'x';
}

index::CacheRecord make_record(std::string url, std::string type, long number,
                               bool complete = true) {
  index::CacheRecord r;
  r.url = std::move(url);
  r.content_type = std::move(type);
  r.number = number;
  r.complete = complete;
  // Numbers 5, 18, 31 and so on get a path that exists_unless_x reports missing.
  r.cached_path =
      "C:\\CACHE\\M" + std::to_string(number) + (number % 13 == 5 ? "x" : "");
  // The differing remainders mix empty and filled fields: number 30 has visited, headers and
  // relative all set, number 7 has none of them.
  r.visited = number % 2 == 0 ? "24-Oct-95 10:11" : "";
  r.http_headers = number % 5 == 0 ? "HTTP/1.0 200 OK\r\n\r\n" : "";
  r.last_accessed = number * 1000;
  r.last_modified = -number;
  r.relative = number % 3 == 0;
  // Read from the record, as `type` was moved from above.
  r.has_content_type = !r.content_type.empty();
  return r;
}

// One string for the listed fields, so that a single comparison covers them and a failure prints
// both sides in full.
std::string describe(const Placement& p) {
  return p.local + "|" + std::string(p.refusal.reason) + "|" +
         std::to_string(static_cast<int>(p.refusal.kind)) + "|" +
         (p.renamed ? "~" : "") + (p.has_host ? "h" : "") + "|" + p.type + "|" +
         p.page_url;
}

std::string describe(const index::CacheRecord& r) {
  return r.url + "|" + r.cached_path + "|" + r.content_type + "|" + r.visited +
         "|" + r.http_headers + "|" + std::to_string(r.last_accessed) + "|" +
         std::to_string(r.last_modified) + "|" + std::to_string(r.number) +
         (r.relative ? "r" : "") + (r.has_content_type ? "t" : "") +
         (r.complete ? "c" : "");
}

// Plans `records` both ways and compares every placement, every record as
// given back, and the look-ups of `queries` and of every record's URL.
void expect_same_plans(const std::vector<index::CacheRecord>& records,
                       const std::vector<std::string>& queries,
                       unsigned workers) {
  Settings settings;
  ReferencePlan reference(settings, exists_unless_x);
  Plan plan(settings, exists_unless_x, workers);
  for (const index::CacheRecord& r : records) {
    reference.add(r);
    plan.add(r);
  }
  reference.finish();
  plan.finish();
  // Stops on a mismatch, as the loop below indexes the reference by the plan's size.
  ASSERT_EQ(plan.size(), reference.records().size());
  std::vector<std::string> asked = queries;
  // One object for all records, so that a field record() leaves unset shows up as a value from the
  // record before.
  index::CacheRecord back;
  for (std::size_t k = 0; k < plan.size(); ++k) {
    const ReferencePlan::Planned& want = reference.records()[k];
    SCOPED_TRACE("record " + std::to_string(k) + " " + want.record.url);
    EXPECT_EQ(describe(plan.placement(k)), describe(want.placement));
    EXPECT_EQ(plan.url(k), want.url);
    plan.record(k, back);
    EXPECT_EQ(describe(back), describe(want.record));
    asked.push_back(want.url);
  }
  std::string local;
  for (const std::string& url : asked) {
    SCOPED_TRACE("find " + url);
    const std::string* want = reference.find(url);
    // Both must agree on found or not before `local` is compared, as it may still hold the answer
    // to the URL before.
    ASSERT_EQ(plan.find(url, local), want != nullptr);
    if (want != nullptr) {
      EXPECT_EQ(local, *want);
    }
    const std::string* sheet = reference.sheet_of(url);
    ASSERT_EQ(plan.sheet_of(url, local), sheet != nullptr);
    if (sheet != nullptr) {
      EXPECT_EQ(local, *sheet);
    }
  }
}

struct Row {
  std::string_view url;
  std::string_view type;
};

// Each row is one record, planned in this order; a comment says what a row
// collides with or tells apart.
constexpr Row kTrickyUrls[] = {
    {"http://h/abc-one-defgh.html", ""},
    {"http://h/abc-two-defgh.html", ""},         // the same 8.3 name: ~1
    {"HTTP://H:80/abc-one-defgh.html#top", ""},  // the first URL again
    {"http://h:8080/abc-one-defgh.html", ""},    // the host slot H_8080
    {"http://h/a%41.gif", "image/gif"},
    {"http://h/aA.gif", "image/gif"},  // not the URL above: "%41" stays
    {"http://h/%7Euser/index.html", ""},
    {"http://h/~user/index.html", ""},  // "~" and "%7E" are two URLs
    {"http://h/docs/", "text/html"},
    {"http://h/docs", "text/html"},  // DOCS/INDEX.HTM again: INDEX~1.HTM
    {"http://h/docs/./x/../index.html", "text/html"},  // dot segments: ~2
    {"http://h/cgi-bin/q.cgi?id=1", "text/html"},
    {"http://h/cgi-bin/q.cgi?id=2", "text/html"},  // one name, ~1
    {"http://h/cgi-bin/q.cgi?id=1#frag", "text/html"},
    {"http://h/style", "text/css"},
    {"http://h/style.css", "text/css"},
    {"http://h/notes.txt", "text/plain"},  // a sibling NOTES.CSS
    // NOTES.CSS, before the sibling sheet of the row above, named after all.
    {"http://h/notes.css", "text/css"},
    {"http://h/pics/logo", "image/gif"},
    {"http://h/pics", "image/gif"},  // beside the folder PICS: PICS.GIF
    {"http://h/PICS/logo.gif", "image/gif"},  // another URL, one name: ~1
    {"http://[/../x.gif", ""},  // no URL: named as written, refused
    {"mailto:someone@h", ""},
    {"http://h", ""},
    {"http://h/a b.html", ""},
    {"http://h/caf\xE9.html", ""},
    {"http://h/caf%C3%A9.html", ""},  // the serialisation of the row above
    {"http://www.h/x.html", ""},      // the same host slot as "h"
    {"https://h/x.html", ""},
    {"ftp://h:21/x.html", ""},
    {"http://h/x.htmlx", ""},  // record 31: its cached file is missing
    {"", ""},
    {"http://h/aaa-x-name1.jpeg", "image/jpeg"},
    {"http://h/aaa-y-name1.jpeg", "image/jpeg"},  // AAANAME1.JPG: ~1
    {"http://h/aaa-z-name1.jpeg", "image/jpeg"},  // and ~2
};

// The parameter is the number of workers given to Plan; the reference has no threads, so every
// count must lead to the same plan.
class PlanAgainstReference : public testing::TestWithParam<unsigned> {};

TEST_P(PlanAgainstReference, TrickyUrlsPlanAlike) {
  std::vector<index::CacheRecord> records;
  // A row's place in the table sets its fields in make_record: notes.css is number 18, whose
  // cached file is missing, yet it still takes its name.
  long number = 1;
  for (const Row& row : kTrickyUrls) {
    records.push_back(
        make_record(std::string(row.url), std::string(row.type), number++));
  }
  records.push_back(make_record("http://h/incomplete.html", "", number++,
                                /*complete=*/false));
  // Look-ups match serialised URLs only, so the forms with #top and with a capital host are not
  // found. docs/index.html is, through the row with dot segments; the incomplete record is not.
  const std::vector<std::string> queries = {"http://h/never.gif",
                                            "http://h/abc-one-defgh.html#top",
                                            "http://H/abc-one-defgh.html",
                                            "http://h/docs/index.html",
                                            "http://h/notes.txt",
                                            "http://h/incomplete.html",
                                            ""};
  expect_same_plans(records, queries, GetParam());
}

// A generated index over a small alphabet, so that names, folders and URLs
// collide often: a file where a folder goes, a folder where a file went,
// one URL in several records, many "~N" names in one folder.
TEST_P(PlanAgainstReference, LargeGeneratedIndexPlansAlike) {
  constexpr std::string_view kHosts[] = {"h", "www.h", "H:8080", "other.org",
                                         "h:80"};
  constexpr std::string_view kFolders[] = {
      "", "a/", "a/b/", "A/", "pics/", "pics/x/", "a%20b/", "docs/"};
  constexpr std::string_view kNames[] = {
      "index.html", "page.htm", "longer-name", "longer-name2.html",
      "pics",       "x.gif",    "style.css",   "notes.txt",
      "q.cgi?id=",  "a#f",      "docs",        ""};
  constexpr std::string_view kTypes[] = {"",         "text/html",  "image/gif",
                                         "text/css", "text/plain", "app/x"};
  std::vector<index::CacheRecord> records;
  // A fixed seed, so that a failure can be repeated. The arithmetic wraps at 32 bits, and the
  // shift drops the low bits, which repeat in short cycles in a generator of this kind.
  std::uint32_t state = 12345;
  auto next = [&state](std::size_t n) {
    state = state * 1103515245u + 12345u;
    return static_cast<std::size_t>((state >> 8) % n);
  };
  for (long number = 1; number <= 20000; ++number) {
    std::string url = "http://";
    url += kHosts[next(std::size(kHosts))];
    url += '/';
    url += kFolders[next(std::size(kFolders))];
    url += kNames[next(std::size(kNames))];
    // Only one name in four gets a number, so about 15,000 of the 20,000 records share at most 5 *
    // 8 * 12 = 480 spellings.
    if (next(4) == 0) url += std::to_string(next(300));
    records.push_back(make_record(std::move(url),
                                  std::string(kTypes[next(std::size(kTypes))]),
                                  number, next(50) != 0));
  }
  expect_same_plans(records, {"http://h/never.gif"}, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Workers, PlanAgainstReference, testing::Values(1u, 4u),
                         [](const testing::TestParamInfo<unsigned>& p) {
                           return "Workers" + std::to_string(p.param);
                         });

// One caller writes a sibling sheet; the others are told it is taken.
TEST(PlanTest, ASheetIsClaimedOnce) {
  // Declared before the plan, which keeps a reference to it.
  Settings settings;
  Plan plan(settings);
  plan.add(make_record("http://h/notes.txt", "text/plain", 2));
  plan.finish();
  const std::optional<std::size_t> first =
      plan.claim_sheet("http://h/notes.txt");
  ASSERT_TRUE(first);
  EXPECT_EQ(*first, 0u);
  EXPECT_FALSE(plan.claim_sheet("http://h/notes.txt"));
  // A URL of no record gives none as well, like one already claimed.
  EXPECT_FALSE(plan.claim_sheet("http://h/never.txt"));
}

}  // namespace
}  // namespace veska::run
