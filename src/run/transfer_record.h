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

// Transfers the records of one run, one after another. Holds the run's
// settings and services by reference and owns only its scratch.
class RecordTransfer {
 public:
  RecordTransfer(const Settings& settings, std::string_view file_url_prefix,
                 Services& services);

  // Maps the record's URL, makes its folders below LOGDIR, and converts it
  // (local name ending in ".HTM") or copies it, printing the result. A
  // record that cannot be placed safely is refused with one line. Fatal
  // conditions end the run.
  void transfer(cache_record& record);

  // Syncs every folder in which a file of an earlier run was replaced, so
  // the replacements survive a power cut; the run ends with a write error
  // when one cannot be synced.
  void sync_folders();

  const RunTally& tally() const { return tally_; }

 private:
  // Where a record's file goes.
  struct OutputPlan {
    std::string output;    // the local file below LOGDIR
    bool is_page = false;  // its local name makes it a page
    std::string entry;     // its hostlist entry in bookmark mode
  };
  // Finds the local path and makes its folders; false, after the refusal
  // was told, when the record is not to be transferred.
  bool plan_output(const cache_record& record, OutputPlan& plan);
  // What became of one record's file.
  struct Outcome {
    std::string source;  // the cached file, after RELOCATE
    bool relocated = false;
    bool converted = false;  // a page converted, not copied
    bool cut_at_ctrl_z = false;
    Status status;
    std::vector<transfer::LocalLink> links;  // only for the report
  };
  enum class Refusal { kTold, kSilent, kUnsafe };

  // Converts or copies outcome.source to the planned output.
  void transfer_file(const OutputPlan& plan, Outcome& outcome);
  // What the converter reads of this run and of the page being transferred.
  transfer::PageContext page_context(
      std::vector<transfer::LocalLink>* links) const;
  // Progress lines, the report and the hostlist after a transfer.
  void record_result(const cache_record& record, const OutputPlan& plan,
                     const Outcome& outcome);
  // A record that is not transferred: one line (unless silent) and the
  // report.
  void refuse(const cache_record& record, std::string_view reason,
              Refusal refusal = Refusal::kTold);
  // Makes the folders of slots 1 to last - 1 below LOGDIR and returns the
  // deepest one.
  std::string make_directories();

  struct PathHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view path) const {
      return std::hash<std::string_view>{}(path);
    }
  };

  const Settings& settings_;
  const std::string_view file_url_prefix_;
  Services& services_;

  // Reused for every record, so mapping allocates nothing in the long run.
  naming::MappedUrl mapped_;
  // Slot 1 of the page being transferred; root links of the page go there.
  std::string page_host_;
  // Every folder this run has made or found, as its path below LOGDIR, for
  // records in other branches of the tree: a cache index lists its objects
  // in no particular order. Emptied when it reaches kKnownDirsLimit.
  std::unordered_set<std::string, PathHash, std::equal_to<>> known_dirs_;
  // The folders in which a file was renamed over an older one.
  std::unordered_set<std::string> folders_to_sync_;
  // The cached path of the record at hand, as the index gives it.
  std::string indexed_path_;
  RunTally tally_;
};

}  // namespace veska::run
#endif  // VESKA_RUN_TRANSFER_RECORD_H_
