// The plan of a run in RESOLVE mode: every record of the index with the URL
// a browser had for it and the local file it gets, made before anything is
// written, so that every link can be resolved to the file it names.
#ifndef VESKA_RUN_PLAN_H_
#define VESKA_RUN_PLAN_H_

#include <atomic>
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "index/cache_record.h"
#include "naming/map_url.h"
#include "run/placement.h"

namespace veska::run {

struct Settings;

struct PlannedRecord {
  index::CacheRecord record;
  // The record's URL as a browser serialises it, without its fragment;
  // empty when it does not parse (the local name then comes from the URL
  // as written).
  std::string url;
  // Its local file, or why it has none. Every refusal but that of a line
  // without a record is listed with the unsafe paths.
  Placement placement;
  // Its cached file is not there: links to it name the web, not a local
  // file the run cannot write.
  bool unreadable = false;
};

// Records are added in index order. Two records of one URL get one file
// (the later is the object); two URLs that the naming rules give one local
// path, or a file where another URL needs a folder, are told apart by
// giving the later one a "~N" name in the same folder.
class Plan {
 public:
  // `cached_file_exists`, when given, tells whether a record's cached file
  // (its path with "/" between the parts) is there to be read.
  explicit Plan(
      const Settings& settings,
      std::function<bool(const std::string&)> cached_file_exists = {});
  Plan(const Plan&) = delete;
  Plan& operator=(const Plan&) = delete;
  ~Plan();

  void add(index::CacheRecord record);
  // After the last add: names the style sheets that pages may need of
  // objects that are not text/css (sheet_of).
  void finish();

  const std::deque<PlannedRecord>& records() const { return records_; }
  // The local file of the object at `url` (serialised, no fragment), or
  // null when no record holds it or its cached file cannot be read (a link
  // to it then reaches the web, as one to an object never cached).
  const std::string* find(std::string_view url) const;

  // For a LINK that reads the object at `url` as a style sheet: when the
  // object is a page or of another type than text/css, the local file of
  // its ".CSS" sibling, which holds its bytes converted as a sheet; null
  // otherwise (the object's own file serves).
  const std::string* sheet_of(std::string_view url) const;
  // The record whose sibling sheet_of gave, the first time it is asked
  // for; null after that, so that one caller writes the sibling. Safe on
  // any thread.
  const PlannedRecord* claim_sheet(std::string_view url) const;

 private:
  struct Folder;
  // The local path of slots 1 to last of `mapped`, folders and file given
  // names no other URL has; the file's name is new unless `url` has one.
  // `folder` gets the planned folder that holds the file.
  std::string assign(const naming::MappedUrl& mapped, bool& renamed,
                     Folder*& folder);

  const Settings& settings_;
  const std::function<bool(const std::string&)> cached_file_exists_;
  // A deque: its records never move, so the URL index can hold views.
  std::deque<PlannedRecord> records_;
  struct Hash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const {
      return std::hash<std::string_view>{}(s);
    }
  };
  // URL (a view of the record's own) -> index into records_ of its latest
  // record.
  std::unordered_map<std::string_view, std::size_t, Hash> by_url_;
  std::unique_ptr<Folder> root_;
  naming::MappedUrl mapped_;
  // Per record: the planned folder of its file, or null when refused.
  std::vector<Folder*> folders_;
  // Per record: the local file of its ".CSS" sibling, or empty; and
  // whether some caller has claimed it.
  std::vector<std::string> sheets_;
  std::unique_ptr<std::atomic<bool>[]> sheet_claimed_;
};

}  // namespace veska::run
#endif  // VESKA_RUN_PLAN_H_
