// The run report (collisions, missing link targets, skipped records) and the
// search for cached files that were moved away from the path the index names.
#ifndef VESKA_RUN_REPORT_H_
#define VESKA_RUN_REPORT_H_

#include <string>
#include <string_view>
#include <unordered_map>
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
  void transferred(const cache_record& record, const std::string& output,
                   bool is_page, int status,
                   const std::vector<transfer::LocalLink>& links);
  // Writes the report to `path` through a temporary file renamed over it.
  // Fatal 5 when it cannot be written.
  Status write(const std::string& path) const;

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

// Finds a cached file by the last part of its name among the files of the
// cache folder, ignoring the case of a to z. The folder is read once.
class Relocator {
 public:
  explicit Relocator(std::string cachedir);
  // Replaces `path` by the one file whose name matches and returns true;
  // false, leaving `path`, when none or several match.
  bool find(std::string& path) const;

 private:
  std::string cachedir_;
  std::unordered_map<std::string, std::vector<std::string>> by_name_;
};

// Resolves `path` lexically: "." and empty parts vanish, ".." takes back one
// level (never above the root of an absolute path).
std::string normalize_path(std::string_view path);

}  // namespace veska::run
#endif  // VESKA_RUN_REPORT_H_
