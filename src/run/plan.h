// The plan of a run in RESOLVE mode: every record of the index with the URL
// a browser had for it and the local file it gets, made before anything is
// written, so that every link can be resolved to the file it names.
#ifndef VESKA_RUN_PLAN_H_
#define VESKA_RUN_PLAN_H_

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "index/cache_record.h"
#include "run/placement.h"

namespace veska::run {

struct Settings;

// Records are added in index order. Two records of one URL get one file
// (the later is the object); two URLs that the naming rules give one local
// path, or a file where another URL needs a folder, are told apart by
// giving the later one a "~N" name in the same folder.
//
// Flat: every record is one fixed entry, its bytes packed in an arena, and
// the look-ups are open addressing over arrays of indexes, so that a plan
// of a million records takes about a hundred bytes a record beyond its
// URLs and a look-up touches two or three cache lines.
class Plan {
 public:
  // `cached_file_exists`, when given, tells whether a record's cached file
  // (its path with "/" between the parts) is there to be read; it is called
  // on `workers` threads at once.
  explicit Plan(const Settings& settings,
                std::function<bool(const std::string&)> cached_file_exists = {},
                unsigned workers = 1);
  Plan(const Plan&) = delete;
  Plan& operator=(const Plan&) = delete;
  ~Plan();

  // Records are planned in batches, what needs no order on the workers:
  // a record's placement is known only after finish().
  void add(index::CacheRecord record);
  // After the last add: plans what is left, then names the style sheets
  // that pages may need of objects that are not text/css (sheet_of).
  void finish();

  std::size_t size() const;
  // Record `k` as the index gave it, into `out` (its storage reused).
  void record(std::size_t k, index::CacheRecord& out) const;
  Placement placement(std::size_t k) const;
  // Its URL as a browser serialises it, without its fragment; empty when it
  // does not parse (the local name then comes from the URL as written).
  std::string_view url(std::size_t k) const;

  // Whether a record holds the object at `url` (serialised, no fragment)
  // and its cached file can be read; then `local` gets its local file (a
  // link to anything else reaches the web, as one to an object never
  // cached).
  bool find(std::string_view url, std::string& local) const;

  // For a LINK that reads the object at `url` as a style sheet: when the
  // object is a page or of another type than text/css, true with `local`
  // the local file of its ".CSS" sibling, which holds its bytes converted
  // as a sheet; false otherwise (the object's own file serves).
  bool sheet_of(std::string_view url, std::string& local) const;
  // The record whose sibling sheet_of gave, the first time it is asked
  // for; none after that, so that one caller writes the sibling. Safe on
  // any thread.
  std::optional<std::size_t> claim_sheet(std::string_view url) const;

 private:
  struct Entry;
  struct Name;
  struct FolderKey;
  struct Prepared;
  class Arena;
  class IdTable;

  struct FolderPath;
  struct Batch;

  void plan_batch();
  void start_preparing();
  void wait_for_preparing();
  void place_all(Batch& batch);
  void prepare(Prepared& prepared, std::string_view group_path) const;
  void prepare_in_batch(Prepared* slots, std::size_t k) const;
  void place(Prepared& prepared);
  // The planned folder of the folders of `prepared`'s local path.
  std::uint32_t enter_folders(const Prepared& prepared, bool& renamed);
  std::uint32_t intern_type(std::string_view type);
  std::uint8_t intern_refusal(const Refusal& refusal);
  // The index into names_ of `name` made free in `folder`: `name`, or its
  // first free "~N" form.
  std::uint32_t take_name(std::uint32_t folder, std::string_view name);
  // The folder that `name` (as the naming rules give it) becomes in
  // `parent`, made when new; `renamed` is set when it got a "~N" name.
  std::uint32_t enter_folder(std::uint32_t parent, std::string_view name,
                             bool& renamed);
  bool taken(std::uint32_t folder, std::string_view name) const;
  void append_local(std::uint32_t name, std::string& out) const;
  // The latest record of `url`, if any.
  std::optional<std::uint32_t> latest(std::string_view url) const;

  const Settings& settings_;
  const std::function<bool(const std::string&)> cached_file_exists_;
  const unsigned workers_;
  // Deques: they grow without copying what they hold.
  std::deque<Entry> entries_;
  std::unique_ptr<Arena> arena_;
  std::deque<Name> names_;              // every name given in a folder
  std::vector<FolderKey> folder_keys_;  // folder by parent and original name
  std::vector<std::uint32_t> folder_names_;  // folder -> its entry in names_
  // folder -> its local path with a "/" after it (Arena)
  std::vector<std::pair<const char*, std::uint32_t>> folder_locals_;
  std::unique_ptr<IdTable> by_url_;    // -> latest record
  std::unique_ptr<IdTable> taken_;     // -> names_
  std::unique_ptr<IdTable> folders_;   // -> folder_keys_
  std::unique_ptr<IdTable> type_ids_;  // -> types_
  std::vector<std::string> types_;
  std::vector<Refusal> refusals_;
  std::unique_ptr<IdTable> folder_paths_;  // -> folder_path_keys_
  std::vector<FolderPath> folder_path_keys_;
  // The batch being read and the one the workers prepare.
  std::unique_ptr<Batch> filling_;
  std::unique_ptr<Batch> preparing_;
  std::vector<std::thread> threads_;
  std::unique_ptr<std::atomic<bool>[]> sheet_claimed_;
};

}  // namespace veska::run
#endif  // VESKA_RUN_PLAN_H_
