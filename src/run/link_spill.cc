// Sorted runs of link targets and their streaming merge.
#include "run/link_spill.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <queue>
#include <utility>

#include "platform/coding.h"

namespace veska::run {
namespace {

// A run file holds records of: the key's length (4 bytes, low first), the
// key, the number (4 bytes), the payload's length (4 bytes), the payload. A
// key that begins with the spill's common prefix is kept without it, the top
// bit of its length set, in a run as in memory.
constexpr std::size_t kNumberSize = 4;
constexpr std::uint32_t kStripped = std::uint32_t{1} << 31;
// A key or payload longer than this in a run file means the file is not
// ours whole.
constexpr std::uint32_t kLongestTarget = std::uint32_t{1} << 26;
// Small: kSpillFanIn readers are open at once.
constexpr std::size_t kReadBuffer = std::size_t{2} << 10;
constexpr std::size_t kWriteBuffer = std::size_t{16} << 10;
// What the arena and the entries first take.
constexpr std::size_t kFirstBytes = std::size_t{4} << 10;

// Where `key` is kept: its length word and the bytes after the prefix.
std::pair<std::uint32_t, std::string_view> stored_key(std::string_view prefix,
                                                      std::string_view key) {
  if (!prefix.empty() && key.starts_with(prefix)) {
    key.remove_prefix(prefix.size());
    return {static_cast<std::uint32_t>(key.size()) | kStripped, key};
  }
  return {static_cast<std::uint32_t>(key.size()), key};
}

// Orders `whole` against `prefix` + `rest` by their bytes.
int compare_with_prefixed(std::string_view prefix, std::string_view whole,
                          std::string_view rest) {
  const int head = whole.substr(0, prefix.size()).compare(prefix);
  if (head != 0) return head;
  return whole.substr(prefix.size()).compare(rest);
}

// Orders two stored keys as their whole bytes are ordered.
bool stored_before(std::string_view prefix, std::string_view a, bool a_cut,
                   std::string_view b, bool b_cut) {
  if (a_cut == b_cut) return a < b;
  if (a_cut) return compare_with_prefixed(prefix, b, a) > 0;
  return compare_with_prefixed(prefix, a, b) < 0;
}

// The pairs of one source, in order.
class Cursor {
 public:
  virtual ~Cursor() = default;
  // Moves to the next pair; false at the end (or on a failure, which
  // status() tells).
  virtual bool next() = 0;
  virtual std::string_view target() const = 0;
  virtual std::uint32_t version() const = 0;
  virtual std::string_view payload() const = 0;
  virtual Status status() const { return Status::done(); }
};

class RunReader : public Cursor {
 public:
  RunReader(platform::BinaryFile& file, std::string_view prefix)
      : file_(file), prefix_(prefix) {}

  bool next() override {
    if (!have(kNumberSize)) return false;
    if (!read_string(target_, /*may_be_cut=*/true)) return broken();
    if (!have(kNumberSize)) return broken();
    version_ = platform::load_le32(buffer_, begin_);
    begin_ += kNumberSize;
    if (!have(kNumberSize) || !read_string(payload_, false)) return broken();
    return true;
  }
  std::string_view target() const override { return target_; }
  std::uint32_t version() const override { return version_; }
  std::string_view payload() const override { return payload_; }
  Status status() const override { return status_; }

 private:
  // True when `count` (at most the buffer's size) bytes are buffered; false
  // at the end of the file or on a failed read.
  bool have(std::size_t count) {
    if (end_ - begin_ >= count) return true;
    std::copy(buffer_.begin() + static_cast<std::ptrdiff_t>(begin_),
              buffer_.begin() + static_cast<std::ptrdiff_t>(end_),
              buffer_.begin());
    end_ -= begin_;
    begin_ = 0;
    while (end_ < count) {
      const std::int64_t got =
          file_.read(buffer_.data() + end_, buffer_.size() - end_);
      if (got < 0) {
        status_ = Status::fatal(FatalCode::kRead, errno);
        return false;
      }
      if (got == 0) return false;
      end_ += static_cast<std::size_t>(got);
    }
    return true;
  }
  // Reads a length (whose bytes are buffered) and that many bytes; a key
  // kept without the prefix gets it back.
  bool read_string(std::string& out, bool may_be_cut) {
    std::uint32_t length = platform::load_le32(buffer_, begin_);
    out.clear();
    if (may_be_cut && (length & kStripped) != 0) {
      length &= ~kStripped;
      out.assign(prefix_);
    }
    if (length > kLongestTarget) return false;
    begin_ += kNumberSize;
    std::size_t left = length;
    while (left > 0) {
      if (!have(1)) return false;
      const std::size_t take = std::min(left, end_ - begin_);
      out.append(reinterpret_cast<const char*>(&buffer_[begin_]), take);
      begin_ += take;
      left -= take;
    }
    return true;
  }
  // A run that ends inside a record.
  bool broken() {
    if (status_.ok()) status_ = Status::fatal(FatalCode::kRead, EIO);
    return false;
  }

  platform::BinaryFile& file_;
  std::string_view prefix_;
  std::array<unsigned char, kReadBuffer> buffer_{};
  std::size_t begin_ = 0;
  std::size_t end_ = 0;
  std::string target_;
  std::uint32_t version_ = 0;
  std::string payload_;
  Status status_;
};

// Gives the pairs of all `cursors` to `sink` in order.
Status merge_cursors(const std::vector<Cursor*>& cursors,
                     const LinkSink& sink) {
  auto after = [](const Cursor* a, const Cursor* b) {
    const int order = a->target().compare(b->target());
    return order != 0 ? order > 0 : a->version() > b->version();
  };
  std::priority_queue<Cursor*, std::vector<Cursor*>, decltype(after)> heap(
      after);
  for (Cursor* c : cursors) {
    if (c->next()) heap.push(c);
  }
  while (!heap.empty()) {
    Cursor* c = heap.top();
    heap.pop();
    sink(c->target(), c->version(), c->payload());
    if (c->next()) heap.push(c);
  }
  for (const Cursor* c : cursors) {
    if (Status s = c->status(); s.is_fatal()) return s;
  }
  return Status::done();
}

// Writes pairs to a run file through one buffer.
class RunWriter {
 public:
  explicit RunWriter(platform::BinaryFile& file) : file_(file) {}

  // `key` as kept (`length` with its top bit).
  void add(std::uint32_t length, std::string_view key, std::uint32_t version,
           std::string_view payload) {
    platform::append_le32(buffer_, length);
    buffer_.append(key);
    platform::append_le32(buffer_, version);
    platform::append_le32(buffer_, static_cast<std::uint32_t>(payload.size()));
    buffer_.append(payload);
    if (buffer_.size() >= kWriteBuffer) flush();
  }
  // The outcome of every write; fatal kWrite with the errno of the first
  // that failed.
  Status finish() {
    flush();
    return status_;
  }

 private:
  void flush() {
    if (status_.ok() && !file_.write_all(buffer_.data(), buffer_.size())) {
      status_ = Status::fatal(FatalCode::kWrite, errno);
    }
    buffer_.clear();
  }

  platform::BinaryFile& file_;
  std::string buffer_;
  Status status_;
};

}  // namespace

void LinkSpill::add(std::string_view key, std::uint32_t number,
                    std::string_view payload) {
  if (failed_.is_fatal()) return;
  const auto [length, kept] = stored_key(prefix_, key);
  const std::size_t bytes = kept.size() + payload.size();
  if (!entries_.empty() && (arena_.size() + bytes > arena_limit_ ||
                            entries_.size() >= entry_limit_)) {
    write_run();
    if (failed_.is_fatal()) return;
  }
  make_room(bytes);
  entries_.push_back({static_cast<std::uint32_t>(arena_.size()), length,
                      static_cast<std::uint32_t>(payload.size()), number});
  arena_.append(kept);
  arena_.append(payload);
}

void LinkSpill::make_room(std::size_t bytes) {
  // Doubling, as the containers would, but never past the run's bounds: a
  // spill of a few entries stays small, a long one stays within them.
  if (arena_.size() + bytes > arena_.capacity()) {
    arena_.reserve(std::max(
        arena_.size() + bytes,
        std::min(std::max(2 * arena_.capacity(), kFirstBytes), arena_limit_)));
  }
  if (entries_.size() == entries_.capacity()) {
    entries_.reserve(std::max(
        entries_.size() + 1,
        std::min(std::max(2 * entries_.capacity(), kFirstBytes / sizeof(Entry)),
                 entry_limit_)));
  }
}

std::string_view LinkSpill::kept_key(const Entry& e) const {
  return std::string_view(arena_).substr(e.offset, e.length & ~kStripped);
}

std::string_view LinkSpill::payload(const Entry& e) const {
  return std::string_view(arena_).substr(e.offset + (e.length & ~kStripped),
                                         e.payload_length);
}

void LinkSpill::sort_entries() {
  std::sort(entries_.begin(), entries_.end(),
            [this](const Entry& a, const Entry& b) {
              const std::string_view ka = kept_key(a);
              const std::string_view kb = kept_key(b);
              const bool a_cut = (a.length & kStripped) != 0;
              const bool b_cut = (b.length & kStripped) != 0;
              if (a_cut == b_cut && ka == kb) return a.number < b.number;
              return stored_before(prefix_, ka, a_cut, kb, b_cut);
            });
}

bool LinkSpill::create_scratch(platform::ScratchFile& file) {
  if (!file.create(beside_, next_count_)) return false;
  next_count_ = file.count() + 1;
  return true;
}

void LinkSpill::write_run() {
  sort_entries();
  auto run = std::make_unique<platform::ScratchFile>();
  if (!create_scratch(*run)) {
    failed_ = Status::fatal(FatalCode::kWrite, errno);
  } else {
    RunWriter out(run->file());
    for (const Entry& e : entries_) {
      out.add(e.length, kept_key(e), e.number, payload(e));
    }
    failed_ = out.finish();
  }
  if (failed_.ok()) runs_.push_back(std::move(run));
  arena_.clear();
  entries_.clear();
  // Keep the arena's room for the next run, but give back what a single
  // long target made it grow by.
  if (arena_.capacity() > std::max(arena_limit_, kFirstBytes)) {
    arena_.shrink_to_fit();
  }
}

Status LinkSpill::merge(const LinkSink& sink) {
  // The pairs still in memory, as one more sorted source.
  class InMemory : public Cursor {
   public:
    explicit InMemory(const LinkSpill& spill) : spill_(spill) {}
    bool next() override {
      if (at_ == spill_.entries_.size()) return false;
      const Entry& e = spill_.entries_[at_++];
      target_.clear();
      if ((e.length & kStripped) != 0) target_.assign(spill_.prefix_);
      target_.append(spill_.kept_key(e));
      version_ = e.number;
      payload_ = spill_.payload(e);
      return true;
    }
    std::string_view target() const override { return target_; }
    std::uint32_t version() const override { return version_; }
    std::string_view payload() const override { return payload_; }

   private:
    const LinkSpill& spill_;
    std::size_t at_ = 0;
    std::string target_;  // the key whole
    std::uint32_t version_ = 0;
    std::string_view payload_;
  };

  Status outcome = failed_;
  // Too many runs to read at once: merge the oldest into longer ones.
  while (outcome.ok() && runs_.size() > kSpillFanIn) {
    std::vector<std::unique_ptr<platform::ScratchFile>> group(
        std::make_move_iterator(runs_.begin()),
        std::make_move_iterator(runs_.begin() + kSpillFanIn));
    runs_.erase(runs_.begin(), runs_.begin() + kSpillFanIn);
    auto longer = std::make_unique<platform::ScratchFile>();
    if (!create_scratch(*longer)) {
      outcome = Status::fatal(FatalCode::kWrite, errno);
      break;
    }
    std::vector<std::unique_ptr<RunReader>> readers;
    std::vector<Cursor*> cursors;
    for (auto& run : group) {
      if (!run->reopen_for_reading()) {
        outcome = Status::fatal(FatalCode::kRead, errno);
        break;
      }
      readers.push_back(std::make_unique<RunReader>(run->file(), prefix_));
      cursors.push_back(readers.back().get());
    }
    if (outcome.is_fatal()) break;
    RunWriter out(longer->file());
    outcome = merge_cursors(
        cursors,
        [this, &out](std::string_view t, std::uint32_t v, std::string_view p) {
          const auto [length, kept] = stored_key(prefix_, t);
          out.add(length, kept, v, p);
        });
    if (Status written = out.finish(); outcome.ok()) outcome = written;
    runs_.push_back(std::move(longer));
  }
  if (outcome.ok()) {
    sort_entries();
    InMemory in_memory(*this);
    std::vector<std::unique_ptr<RunReader>> readers;
    std::vector<Cursor*> cursors{&in_memory};
    for (auto& run : runs_) {
      if (!run->reopen_for_reading()) {
        outcome = Status::fatal(FatalCode::kRead, errno);
        break;
      }
      readers.push_back(std::make_unique<RunReader>(run->file(), prefix_));
      cursors.push_back(readers.back().get());
    }
    if (outcome.ok()) outcome = merge_cursors(cursors, sink);
  }
  return outcome;
}

}  // namespace veska::run
