// Putting one placed record at its local place: its folders made, its file
// converted or copied, its outcome told to the listener.
#ifndef VESKA_RUN_TRANSFER_RECORD_H_
#define VESKA_RUN_TRANSFER_RECORD_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "archive/archive_writer.h"
#include "index/cache_record.h"
#include "naming/url.h"
#include "platform/identity.h"
#include "platform/status.h"
#include "run/placement.h"
#include "transfer/convert_page.h"
#include "transfer/copy_file.h"
#include "transfer/resolve_page.h"

namespace veska::run {

struct Settings;
class Plan;
class Relocator;
class RecordListener;
class RunGuard;

// Bounds the set of known folders to about 2 MB; a tree with more folders
// costs a few more calls, never a wrong answer.
inline constexpr std::size_t kKnownDirsLimit = 16384;

// The files this run put where nothing stood, by a hash of their path:
// a later record of the path removes such a file and links its own, where
// a file of an earlier run is renamed over and its folder synced. Open
// addressing over one array of at most kOwnFilesLimit entries, emptied
// when half full: a file forgotten is renamed over like any other, and two
// paths of one hash keep the later file only, as a look-up then finds an
// identity that no longer stands there.
class OwnFiles {
 public:
  static constexpr std::size_t kOwnFilesLimit = std::size_t{1} << 16;
  // The file put at `path`, or null.
  const platform::FileId* find(std::string_view path) const;
  void put(std::string_view path, const platform::FileId& id);

 private:
  struct Entry {
    std::uint64_t key = 0;  // 0: a free slot
    platform::FileId id;
  };
  static std::uint64_t key_of(std::string_view path);
  void put_key(std::uint64_t key, const platform::FileId& id);

  std::vector<Entry> slots_;
  std::size_t used_ = 0;
};

// One record on its way through the three steps of a transfer: prepared
// (its folders made) in record order, run (the file converted or copied)
// on any thread, finished (told to the listener) in record order again.
struct RecordJob {
  enum class Kind {
    kTransfer,
    kRefused,       // not transferred: `placement.refusal` says why
    kFolderFailed,  // a folder could not be made: the run ends
  };

  index::CacheRecord record;
  Placement placement;
  std::uint32_t sequence = 0;  // the record's place among those prepared
  std::string indexed_path;    // the cached path as the index gives it
  Kind kind = Kind::kTransfer;
  std::string failed_folder;  // kFolderFailed: the folder, and its errno
  int folder_error = 0;
  // The folders this record made, outermost first: taken back when the run
  // ends at an earlier record.
  std::vector<std::string> made_folders;

  std::string output;  // the local file: LOGDIR + "/" + placement.local
  // It is converted as a page: its local name makes it one (RESOLVE mode:
  // its type, or that name when the type is unknown).
  bool is_page = false;
  bool is_sheet = false;  // RESOLVE mode: a style sheet, its links rewritten
  std::string entry;      // its hostlist entry in bookmark mode

  // Filled when the job is run.
  std::string source;  // the cached file, after RELOCATE
  bool relocated = false;
  bool converted = false;  // a page converted, not copied
  bool cut_at_ctrl_z = false;
  // How the file is put in place (deferred by a runner with workers), and
  // whether an existing file was renamed over.
  transfer::Output written;
  Status status;
  // The web archive's record of the cached file, prepared by the worker
  // (RunHook); none when not asked for or when it could not be read. Let go
  // once the listener has heard the record.
  std::shared_ptr<const archive::PreparedRecord> archive_record;
};

// Works on each record on the thread that transferred it, before it waits
// to be finished in record order: what a listener, which hears every
// record on one thread, needs of the cached file is computed here, the
// records in parallel (the web archive's digests).
class RunHook {
 public:
  virtual ~RunHook() = default;
  virtual void after_transfer(RecordJob& job) const = 0;
};

// What one thread keeps from record to record as it runs them, so that a
// page in the steady state allocates none of its buffers.
struct RecordScratch {
  transfer::ResolveScratch resolve;
  naming::Url page_url;
  std::string found;
  std::string found_sheet;
  std::vector<std::string> sheets;
};

// Hears the local links of each page as it is converted, on the thread that
// converts it: calls come from any thread and in any order, so `sequence`
// (RecordJob::sequence) says whose they are. A record that then fails or is
// taken back has been heard too; only the records the listener later hears
// transferred count.
class PageLinkSink {
 public:
  virtual ~PageLinkSink() = default;
  virtual void page_links(std::uint32_t sequence, std::string_view output,
                          const std::vector<transfer::LocalLink>& links) = 0;
  // The page of `sequence` is converted again from its start (a late BASE):
  // the links heard of it before are void, those heard after it count.
  virtual void page_restarted(std::uint32_t sequence) = 0;
};

// Told before a record's folder is first made; false when the run is
// ending and the record must not be prepared further. A runner with
// workers waits there while an earlier record still writes a file of that
// path.
class FolderGate {
 public:
  virtual ~FolderGate() = default;
  [[nodiscard]] virtual bool before_folder(std::string_view folder) = 0;
};

// Transfers the records of one run. Holds the run's settings and listener
// by reference and owns only its scratch; prepare and finish touch that
// scratch and the listener and belong to one thread, run touches neither.
class RecordTransfer {
 public:
  struct Options {
    std::string_view file_url_prefix;
    const Relocator* relocator = nullptr;  // RELOCATE 1
    const Plan* plan = nullptr;            // RESOLVE mode: links resolved
    bool hostlist_entries = false;         // bookmark mode
    PageLinkSink* page_links = nullptr;    // the report lists link targets
    // The run's own outputs: no record writes one, no cached file is one.
    const RunGuard* guard = nullptr;
    const RunHook* after_transfer = nullptr;
  };

  RecordTransfer(const Settings& settings, const Options& options,
                 RecordListener& listener);

  // Makes the record's folders below LOGDIR. False when `gate` says the
  // run is ending: the job is then dropped.
  [[nodiscard]] bool prepare(RecordJob& job, FolderGate& gate);
  // Converts the record's file (a page, or in RESOLVE mode a style sheet)
  // or copies it, in the calling thread's `scratch`.
  void run(RecordJob& job, RecordScratch& scratch) const;
  // Puts a deferred file in place (written.defer), then tells the listener;
  // the fatal outcome of the record, which ends the run, comes back.
  [[nodiscard]] Status finish(RecordJob& job);
  // Takes back what a record after the one that ended the run wrote: its
  // unplaced file and the folders it made.
  static void take_back(RecordJob& job);

  // What to tell after the fatal outcome of a cached file that is one of
  // the run's outputs; empty otherwise.
  const std::string& fatal_hint() const { return fatal_hint_; }

  // Syncs every folder in which a file of an earlier run was replaced, so
  // the replacements survive a power cut, kSyncThreads at a time; fatal
  // kWrite when one cannot be.
  [[nodiscard]] Status sync_folders();
  static constexpr std::size_t kSyncThreads = 8;

  // How many temporaries of runs that were stopped before they could
  // remove them were found in the record's folders and removed.
  std::size_t stale_temporaries_removed() const { return stale_removed_; }

 private:
  // RESOLVE mode: writes the ".CSS" siblings that the page's LINKs use
  // and no other page has written (Plan::claim_sheet).
  void write_sheets(RecordJob& job, RecordScratch& scratch) const;
  // The body of run: the file converted or copied, `job.status` set.
  void transfer_file(RecordJob& job, RecordScratch& scratch) const;
  // Tells `written` the file this run put at `output`, if any.
  void tell_own(transfer::Output& written, std::string_view output) const;
  // Makes every folder of the job's local path unless this run has.
  bool make_directories(RecordJob& job, FolderGate& gate);

  struct PathHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view path) const {
      return std::hash<std::string_view>{}(path);
    }
  };

  const Settings& settings_;
  const Options options_;
  RecordListener& listener_;
  // Every folder this run has made or found, as its path below LOGDIR, for
  // records in other branches of the tree: a cache index lists its objects
  // in no particular order. Emptied when it reaches kKnownDirsLimit.
  std::unordered_set<std::string, PathHash, std::equal_to<>> known_dirs_;
  // The folders in which a file was renamed over an older one.
  std::unordered_set<std::string> folders_to_sync_;
  OwnFiles own_files_;
  std::string folder_;  // make_directories' scratch, keeping its storage
  std::string fatal_hint_;
  std::size_t stale_removed_ = 0;
  std::uint32_t next_sequence_ = 0;
};

}  // namespace veska::run
#endif  // VESKA_RUN_TRANSFER_RECORD_H_
