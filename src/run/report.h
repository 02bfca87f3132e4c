// The run report: what a run did, collisions, missing link targets, and the
// records, pages and hostlist entries that did not come through whole.
#ifndef VESKA_RUN_REPORT_H_
#define VESKA_RUN_REPORT_H_

#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/status.h"
#include "index/cache_db.h"
#include "run/walk.h"
#include "transfer/convert_page.h"

namespace veska::run {

class Report {
 public:
  explicit Report(std::string logdir) : logdir_(std::move(logdir)) {}

  // What one record's transfer did, as the report needs it.
  struct Transfer {
    const cache_record& record;
    const std::string& output;
    bool converted = false;  // a page converted, not copied
    bool relocated = false;  // found by RELOCATE
    bool cut_at_ctrl_z = false;
    // What the converter or the copier returned: a page that ended
    // inside a tag was written all the same.
    const Status& status;
    const std::vector<transfer::LocalLink>& links;
  };

  // Every record of the index, before anything else is told of it.
  void record_read() { ++records_read_; }
  // A record that is not transferred; `unsafe` when its path was refused
  // for the safety of the tree.
  void skip(const cache_record& record, std::string_view reason,
            bool unsafe = false);
  // After a record's file was handed to the converter or the copier.
  void transferred(const Transfer& transfer);
  // What a DB index holds beyond its records: the pages and records that
  // could not be read, and the POST records.
  void db_index(const index::CacheDb& db);
  // RESOLVE mode: a URL that got a "~N" name, another URL having its name.
  void renamed(const cache_record& record, const std::string& output) {
    renamed_.push_back({output, record.url});
  }
  // An entry the hostlist refused for lack of room.
  void refused_entry(std::string_view entry) {
    refused_entries_.emplace_back(entry);
  }
  // Replaces the file `path` with the report. Fatal kWrite when it cannot be
  // written.
  [[nodiscard]] Status write(const std::string& path) const;

  // The report's text, checking link targets against the tree as it is now.
  std::string text() const;

 private:
  struct Skipped {
    long line_number;
    bool db_record;
    std::string url;
    std::string reason;
    bool unsafe;
  };
  struct Partial {
    std::string output;
    std::string url;
  };
  struct Page {
    std::string output;
    std::vector<std::size_t> targets;  // into targets_
  };

  // "  line N: " or, in a DB index, "  record N: ".
  static std::string where(const Skipped& s);

  std::string logdir_;
  std::vector<Skipped> skipped_;
  // Output paths in the order first written, with the URLs that wrote them.
  std::vector<std::pair<std::string, std::vector<std::string>>> outputs_;
  std::unordered_map<std::string, std::size_t> output_index_;
  std::vector<Page> pages_;
  std::unordered_map<std::string, std::size_t> page_index_;
  std::vector<std::string> targets_;
  std::unordered_map<std::string, std::size_t> target_index_;
  std::vector<Partial> ended_inside_tag_;
  std::vector<Partial> cut_at_ctrl_z_;
  std::vector<Partial> renamed_;
  std::vector<std::string> refused_entries_;
  bool db_index_ = false;
  std::vector<std::string> unreadable_;  // of the DB index
  std::vector<std::string> post_urls_;
  std::size_t records_read_ = 0;
  std::size_t converted_ = 0;
  std::size_t copied_ = 0;
  std::size_t relocated_ = 0;
};

struct Settings;
struct Services;

// Writes the run report when REPORT is set; ends the run with a write error
// when it cannot.
void finish_report(const Settings& settings, Services& services);

}  // namespace veska::run
#endif  // VESKA_RUN_REPORT_H_
