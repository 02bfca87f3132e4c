// The run report: collisions, missing link targets, skipped records.
#ifndef VESKA_RUN_REPORT_H_
#define VESKA_RUN_REPORT_H_

#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/status.h"
#include "run/walk.h"
#include "transfer/convert_page.h"

namespace veska::run {

class Report {
 public:
  explicit Report(std::string logdir) : logdir_(std::move(logdir)) {}

  void skip(long line_number, std::string_view url, std::string_view reason);
  // After a record's file was handed to the converter or the copier.
  // `status` is what the converter or the copier returned: a page that
  // ended inside a tag was written all the same.
  void transferred(const cache_record& record, const std::string& output,
                   bool is_page, const Status& status,
                   const std::vector<transfer::LocalLink>& links);
  // Replaces the file `path` with the report. Fatal kWrite when it cannot be
  // written.
  [[nodiscard]] Status write(const std::string& path) const;

  // The report's text, checking link targets against the tree as it is now.
  std::string text() const;

 private:
  struct Skipped {
    long line_number;
    std::string url;
    std::string reason;
  };
  struct Page {
    std::string output;
    std::vector<std::size_t> targets;  // into targets_
  };

  std::string logdir_;
  std::vector<Skipped> skipped_;
  // Output paths in the order first written, with the URLs that wrote them.
  std::vector<std::pair<std::string, std::vector<std::string>>> outputs_;
  std::unordered_map<std::string, std::size_t> output_index_;
  std::vector<Page> pages_;
  std::unordered_map<std::string, std::size_t> page_index_;
  std::vector<std::string> targets_;
  std::unordered_map<std::string, std::size_t> target_index_;
};

struct Settings;
struct Services;

// Writes the run report when REPORT is set; ends the run with a write error
// when it cannot.
void finish_report(const Settings& settings, Services& services);

}  // namespace veska::run
#endif  // VESKA_RUN_REPORT_H_
