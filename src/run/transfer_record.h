// Putting one cached object at its local place: planning the output,
// transferring the file, recording the result.
#ifndef VESKA_RUN_TRANSFER_RECORD_H_
#define VESKA_RUN_TRANSFER_RECORD_H_

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "naming/map_url.h"
#include "platform/status.h"
#include "run/walk.h"
#include "transfer/convert_page.h"

namespace veska::run {

struct Settings;
struct Services;
class Plan;
struct PlannedRecord;

// Bounds the set of known folders to about 2 MB; a tree with more folders
// costs a few more calls, never a wrong answer.
inline constexpr std::size_t kKnownDirsLimit = 16384;

// What the hints at the end of a run need to know of its records.
struct RunTally {
  std::size_t records = 0;       // records whose file was looked for
  std::size_t not_opened = 0;    // cached files that could not be opened
  std::string first_not_opened;  // the first of them, as the index gives it
  bool a_failed_path_exists = false;  // one of them is there, but unreadable
};

// One record on its way through the three steps of a transfer: prepared
// (its local file planned and its folders made) in record order, run (the
// file converted or copied) on any thread, finished (progress lines,
// report, hostlist) in record order again.
struct RecordJob {
  enum class Kind {
    kTransfer,
    kRefused,       // not transferred: `refusal` says why
    kFolderFailed,  // a folder could not be made: the run ends
  };
  enum class Refusal { kTold, kSilent, kUnsafe };

  cache_record record;
  std::string indexed_path;  // the cached path as the index gives it
  Kind kind = Kind::kTransfer;
  std::string_view refusal;
  Refusal refusal_kind = Refusal::kTold;
  std::string failed_folder;  // kFolderFailed: the folder, and its errno
  int folder_error = 0;

  std::string output;     // the local file below LOGDIR
  bool is_page = false;   // its local name makes it a page
  std::string entry;      // its hostlist entry in bookmark mode
  bool has_host = false;  // it names a page below a host
  // What the converter needs of the page's own URL.
  std::string page_host;  // default mode: slot 1 of the page
  bool page_below_url = false;
  std::string page_url;    // RESOLVE mode: the page's URL
  std::string page_local;  // RESOLVE mode: its file below LOGDIR
  bool renamed = false;    // RESOLVE mode: a "~N" name

  // Filled when the job is run.
  std::string source;  // the cached file, after RELOCATE
  bool relocated = false;
  bool converted = false;  // a page converted, not copied
  bool cut_at_ctrl_z = false;
  bool replaced = false;  // an existing file was renamed over
  Status status;
  std::vector<transfer::LocalLink> links;  // only for the report
};

// Transfers the records of one run. Holds the run's settings and services
// by reference and owns only its scratch; prepare and finish touch that
// scratch and the services and belong to one thread, run touches neither.
class RecordTransfer {
 public:
  RecordTransfer(const Settings& settings, std::string_view file_url_prefix,
                 Services& services, const Plan* plan = nullptr);

  // Maps the record's URL, makes its folders below LOGDIR, and converts it
  // (local name ending in ".HTM") or copies it, printing the result. A
  // record that cannot be placed safely is refused with one line. Fatal
  // conditions end the run.
  void transfer(cache_record& record);
  // RESOLVE mode: the same for a record of the plan, at its planned local
  // file, a page's links rewritten through the plan.
  void transfer_planned(const PlannedRecord& planned);

  // The three steps, for a caller that runs jobs on several threads.
  void prepare(cache_record& record, RecordJob& job);
  void prepare_planned(const PlannedRecord& planned, RecordJob& job);
  void run(RecordJob& job) const;
  void finish(RecordJob& job);

  // Syncs every folder in which a file of an earlier run was replaced, so
  // the replacements survive a power cut; the run ends with a write error
  // when one cannot be synced.
  void sync_folders();

  const RunTally& tally() const { return tally_; }

  // Called with each folder before this run first makes it; a caller that
  // runs jobs on several threads waits there while a file of that path is
  // still being written.
  void set_folder_hook(std::function<void(std::string_view)> hook) {
    folder_hook_ = std::move(hook);
  }

 private:
  // Finds the local path and makes its folders; false when the record is
  // not to be transferred (the job says why).
  bool plan_output(RecordJob& job);
  // A refused record: one line (unless silent) and the report.
  void refuse(const RecordJob& job);
  // Makes the folders of slots 1 to last - 1 below LOGDIR and returns the
  // deepest one; false, with the job marked, when one cannot be made.
  bool make_directories(RecordJob& job);
  // Makes `folder` (LOGDIR + "/" + a path below it) unless this run has.
  bool make_directory(const std::string& folder, RecordJob& job);

  struct PathHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view path) const {
      return std::hash<std::string_view>{}(path);
    }
  };

  const Settings& settings_;
  const std::string_view file_url_prefix_;
  Services& services_;
  const Plan* plan_;

  // Reused for every record, so mapping allocates nothing in the long run.
  naming::MappedUrl mapped_;
  // Every folder this run has made or found, as its path below LOGDIR, for
  // records in other branches of the tree: a cache index lists its objects
  // in no particular order. Emptied when it reaches kKnownDirsLimit.
  std::unordered_set<std::string, PathHash, std::equal_to<>> known_dirs_;
  // The folders in which a file was renamed over an older one.
  std::unordered_set<std::string> folders_to_sync_;
  RunTally tally_;
  std::function<void(std::string_view)> folder_hook_;
};

}  // namespace veska::run
#endif  // VESKA_RUN_TRANSFER_RECORD_H_
