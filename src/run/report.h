// The run report: what a run did, collisions, missing link targets, the
// records, pages and hostlist entries that did not come through whole, and
// the files of the cache no record names. Its memory grows with the
// records, never with the links: link targets wait in scratch files.
#ifndef VESKA_RUN_REPORT_H_
#define VESKA_RUN_REPORT_H_

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "index/cache_index.h"
#include "index/cache_record.h"
#include "platform/dos_text.h"
#include "platform/status.h"
#include "run/link_spill.h"
#include "run/record_listener.h"
#include "run/transfer_record.h"
#include "transfer/convert_page.h"

namespace veska::run {

class Report : public RecordListener, public PageLinkSink {
 public:
  // Listed at most, of the missing targets and of the files no record
  // names; the rest are counted.
  static constexpr std::size_t kListed = 1000;

  // `path` is the report's file, beside which the link targets wait.
  Report(std::string logdir, const std::string& path);

  void record_read() override { ++records_read_; }
  void refused(const RecordJob& job) override;
  void transferred(const RecordJob& job) override;
  // From any worker: the page's link targets go to their scratch runs at
  // once, and count once its record is heard transferred.
  void page_links(std::uint32_t sequence, std::string_view output,
                  const std::vector<transfer::LocalLink>& links) override;
  void page_restarted(std::uint32_t sequence) override;

  // A record that is not transferred; `unsafe` when its path was refused
  // for the safety of the tree.
  void skip(const index::CacheRecord& record, std::string_view reason,
            bool unsafe = false);
  // What the index holds beyond its records, listed at the end.
  void set_index_sections(std::vector<index::IndexSection> sections) {
    index_sections_ = std::move(sections);
  }
  // The cache whose files no record names are listed: `cachedir` and its
  // subfolders, without `index_path` (the index itself), the report's file
  // and anything below LOGDIR.
  void set_cache(std::string cachedir, std::string index_path) {
    cachedir_ = std::move(cachedir);
    index_path_ = std::move(index_path);
  }
  // Temporaries that stopped runs had left, removed by this one.
  void temporaries_removed(std::size_t count) { temporaries_removed_ = count; }
  // An entry the hostlist refused for lack of room.
  void refused_entry(std::string_view entry) {
    refused_entries_.emplace_back(entry);
  }
  // Replaces the file `path` with the report, checking link targets
  // against the tree as it is now; once only, as it consumes the links.
  // Fatal kWrite when it cannot be written (or the targets kept), kRead
  // when they cannot be read back.
  [[nodiscard]] Status write(const std::string& path);

  // What the summary on the console tells of the report.
  std::size_t unnamed_files() const { return unnamed_count_; }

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
  // A missing target as listed; its page by its version.
  struct Missing {
    std::string target;
    std::size_t links;
    std::uint32_t first_version;
  };
  struct Unnamed {
    std::string path;
    std::uintmax_t size;
    std::string_view type;
  };

  // "  line N: " or, in an index of another form, "  record N: ".
  static std::string where(const Skipped& s);
  // Marks the last versions and gives the collisions' section.
  [[nodiscard]] Status collisions(std::string& out);
  // The missing targets, the most linked first: the section's text.
  [[nodiscard]] Status missing_targets(std::string& out);
  // The files of the cache no record names: the section's text.
  std::string unnamed_files_section(const std::string& report_path);
  // Writes the report through `out`, piece by piece.
  void write_text(platform::TextWriter& out, const std::string& collisions,
                  const std::string& missing, const std::string& unnamed) const;
  void name_file(std::string path);

  std::string logdir_;
  std::vector<Skipped> skipped_;
  // Each file written is a version of its output path, numbered by its
  // record's sequence, which is the order written; only the last version of
  // a path is in the tree, and only a last version's links count (a page
  // whose record is not heard transferred has no version). Both spills hold
  // entries by version.
  std::mutex links_mutex_;   // the workers add to links_
  std::string link_target_;  // page_links' scratch, under the lock
  // (link target, version of the page, "again" for one heard after its
  // page restarted)
  LinkSpill links_;
  // The pages that restarted: their links heard before are void. Few
  // pages have a BASE after their first window.
  std::unordered_set<std::uint32_t> restarted_;
  LinkSpill outputs_;           // (output path, version, URL)
  std::uint32_t versions_ = 0;  // above the highest version
  // Filled from outputs_ when the report is written.
  std::vector<bool> is_last_;
  std::size_t collisions_ = 0;
  // The cached files the records named, for the files no record names, by
  // the hash of their path: a hash shared by chance hides one file from
  // the list, never adds one.
  std::vector<std::size_t> named_files_;
  std::string cachedir_;
  std::string index_path_;
  std::size_t unnamed_count_ = 0;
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
