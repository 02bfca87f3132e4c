// The link targets of the run report's pages, kept on disk: (target, page
// version) pairs sorted in bounded runs in scratch files beside the report,
// then merged in one stream, so the report's memory does not grow with the
// number of links.
#ifndef VESKA_RUN_LINK_SPILL_H_
#define VESKA_RUN_LINK_SPILL_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/scratch_file.h"
#include "platform/status.h"

namespace veska::run {

// Bytes of targets held in memory before a sorted run goes to disk.
inline constexpr std::size_t kSpillRunBytes = std::size_t{1} << 20;
// Runs merged at once; more are first merged into longer runs.
inline constexpr std::size_t kSpillFanIn = 32;

// Gets the pairs in order: by target bytes, then by version.
using LinkSink =
    std::function<void(std::string_view target, std::uint32_t version)>;

class LinkSpill {
 public:
  // Scratch files are made beside the file `beside`.
  explicit LinkSpill(std::string beside, std::size_t run_bytes = kSpillRunBytes)
      : beside_(std::move(beside)), run_bytes_(run_bytes) {}

  // Keeps one pair. Once a run cannot be written, nothing more is kept and
  // merge gives that failure.
  void add(std::string_view target, std::uint32_t version);

  // Gives every pair kept to `sink` and forgets them. fatal kWrite (with
  // its errno) when a run could not be written, fatal kRead when one could
  // not be read back whole.
  [[nodiscard]] Status merge(const LinkSink& sink);

 private:
  struct Entry {
    std::uint32_t offset;  // into arena_
    std::uint32_t length;
    std::uint32_t version;
  };
  // Writes the pairs in memory, sorted, to a new run file.
  void write_run();
  void sort_entries();

  std::string beside_;
  std::size_t run_bytes_;
  std::string arena_;
  std::vector<Entry> entries_;
  std::vector<std::unique_ptr<platform::ScratchFile>> runs_;
  Status failed_;
};

}  // namespace veska::run
#endif  // VESKA_RUN_LINK_SPILL_H_
