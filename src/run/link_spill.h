// What the run report keeps of every record and link, on disk: (key,
// number, payload) entries (a link target and its page, an output path
// and its record with the URL) sorted in bounded runs in scratch files
// beside the report, then merged in one stream, so the report's memory
// does not grow with the records or the links.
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

// Bytes of entries (their keys, payloads and places) held in memory before a
// sorted run goes to disk; the buffers grow to it only as entries come.
inline constexpr std::size_t kSpillRunBytes = std::size_t{128} << 10;
// Runs merged at once; more are first merged into longer runs.
inline constexpr std::size_t kSpillFanIn = 64;

// Gets the entries in order: by key bytes, then by number.
using LinkSink = std::function<void(std::string_view key, std::uint32_t number,
                                    std::string_view payload)>;

class LinkSpill {
 public:
  // Scratch files are made beside the file `beside`. Keys that begin with
  // `prefix` (a folder most keys lie in) are kept without it.
  explicit LinkSpill(std::string beside, std::size_t run_bytes = kSpillRunBytes,
                     std::string prefix = {})
      : beside_(std::move(beside)),
        prefix_(std::move(prefix)),
        arena_limit_(run_bytes / 2),
        entry_limit_(run_bytes / 2 / sizeof(Entry)) {}

  // Keeps one entry. Once a run cannot be written, nothing more is kept
  // and merge gives that failure.
  void add(std::string_view key, std::uint32_t number,
           std::string_view payload = {});

  // Gives every entry kept to `sink`; the entries stay for another merge.
  // fatal kWrite (with its errno) when a run could not be written, fatal
  // kRead when one could not be read back whole.
  [[nodiscard]] Status merge(const LinkSink& sink);

 private:
  struct Entry {
    std::uint32_t offset;  // into arena_: the key as kept, then the payload
    std::uint32_t length;  // the kept key's, as in a run file
    std::uint32_t payload_length;
    std::uint32_t number;
  };
  // Writes the pairs in memory, sorted, to a new run file.
  void write_run();
  // A new scratch file; false with errno set.
  bool create_scratch(platform::ScratchFile& file);
  // Room for one more entry of `bytes` bytes, within the run's bounds.
  void make_room(std::size_t bytes);
  void sort_entries();
  std::string_view kept_key(const Entry& e) const;
  std::string_view payload(const Entry& e) const;

  std::string beside_;
  std::string prefix_;
  // Half the run's bytes for the arena, half for the entries.
  std::size_t arena_limit_;
  std::size_t entry_limit_;
  std::string arena_;
  std::vector<Entry> entries_;
  std::vector<std::unique_ptr<platform::ScratchFile>> runs_;
  unsigned long next_count_ = 0;  // of the next scratch file's name
  Status failed_;
};

}  // namespace veska::run
#endif  // VESKA_RUN_LINK_SPILL_H_
