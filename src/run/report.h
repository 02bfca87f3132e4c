// The run report: what a run did, collisions, missing link targets, and the
// records, pages and hostlist entries that did not come through whole.
#ifndef VESKA_RUN_REPORT_H_
#define VESKA_RUN_REPORT_H_

#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "index/cache_index.h"
#include "index/cache_record.h"
#include "platform/status.h"
#include "run/record_listener.h"
#include "transfer/convert_page.h"

namespace veska::run {

class Report : public RecordListener {
 public:
  explicit Report(std::string logdir) : logdir_(std::move(logdir)) {}

  void record_read() override { ++records_read_; }
  void refused(const RecordJob& job) override;
  void transferred(const RecordJob& job) override;

  // A record that is not transferred; `unsafe` when its path was refused
  // for the safety of the tree.
  void skip(const index::CacheRecord& record, std::string_view reason,
            bool unsafe = false);
  // What the index holds beyond its records, listed at the end.
  void set_index_sections(std::vector<index::IndexSection> sections) {
    index_sections_ = std::move(sections);
  }
  // Temporaries that stopped runs had left, removed by this one.
  void temporaries_removed(std::size_t count) { temporaries_removed_ = count; }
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
    long number;
    index::IndexForm form;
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

  // "  line N: " or, in an index of another form, "  record N: ".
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
  std::vector<index::IndexSection> index_sections_;
  std::size_t records_read_ = 0;
  std::size_t converted_ = 0;
  std::size_t copied_ = 0;
  std::size_t relocated_ = 0;
  std::size_t temporaries_removed_ = 0;
};

}  // namespace veska::run
#endif  // VESKA_RUN_REPORT_H_
