// The inline executor, and the workers with the order they keep.
#include "run/executor.h"

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "naming/ascii.h"
#include "naming/url_path.h"
#include "platform/fs.h"
#include "platform/identity.h"
#include "platform/signals.h"
#include "run/transfer_record.h"
#include "transfer/copy_file.h"

namespace veska::run {
namespace {

// Readies a finished job for the next record; its strings keep their
// storage, so that a record in the steady state allocates none of them.
void recycle(RecordJob& job) {
  std::string output = std::move(job.output);
  std::string indexed_path = std::move(job.indexed_path);
  std::string source = std::move(job.source);
  job = RecordJob();
  output.clear();
  indexed_path.clear();
  source.clear();
  job.output = std::move(output);
  job.indexed_path = std::move(indexed_path);
  job.source = std::move(source);
}

// One record at a time: prepared, run and finished before the next.
class InlineExecutor : public Executor, private FolderGate {
 public:
  explicit InlineExecutor(RecordTransfer& transfer) : transfer_(transfer) {}

  Status submit(index::CacheRecord& record, Placement placement) override {
    if (failed_.ends_run()) return failed_;
    if (platform::stop_requested()) return failed_ = Status::stopped();
    recycle(job_);
    job_.record = std::move(record);
    job_.placement = std::move(placement);
    if (!transfer_.prepare(job_, *this)) return failed_;
    transfer_.run(job_, scratch_);
    failed_ = transfer_.finish(job_);
    return failed_;
  }

  Status finish_all() override { return failed_; }

 private:
  bool before_folder(std::string_view /*folder*/) override { return true; }

  RecordTransfer& transfer_;
  RecordJob job_;  // reused, so that its strings keep their storage
  RecordScratch scratch_;
  Status failed_;
};

// One file, however its path is spelled ("H/../X.GIF" and "H/./../X.GIF"
// are one file): a hash of the path, made normal first only where a "." or
// ".." part or a "//" could spell one file two ways. No link inside LOGDIR
// is followed, so below it the spelling is the file. Two files of one hash
// are taken for one: a record then waits or writes beside for nothing, and
// supersede looks at the targets themselves.
std::uint64_t file_key(std::string_view path) {
  if (naming::is_normal_path(path)) return std::hash<std::string_view>{}(path);
  return std::hash<std::string>{}(naming::normalize_path(path));
}

// How many records in flight write each file, by file_key: open addressing
// over one array with room for a window of files, so that no record
// allocates. An entry leaves with its last writer.
class WriterCounts {
 public:
  explicit WriterCounts(std::size_t files) {
    std::size_t size = 16;
    while (size < 4 * files) size *= 2;
    slots_.resize(size);
  }

  // The count of `key`, a new entry of 0 when there is none.
  int& at(std::uint64_t key) {
    std::size_t i = home(key);
    while (slots_[i].used && slots_[i].key != key) i = next(i);
    if (!slots_[i].used) slots_[i] = {key, 0, true};
    return slots_[i].count;
  }

  bool contains(std::uint64_t key) const {
    for (std::size_t i = home(key); slots_[i].used; i = next(i)) {
      if (slots_[i].key == key) return true;
    }
    return false;
  }

  // Removes `key`, moving back the entries after it that it displaced.
  void erase(std::uint64_t key) {
    std::size_t i = home(key);
    while (slots_[i].used && slots_[i].key != key) i = next(i);
    if (!slots_[i].used) return;
    for (std::size_t j = next(i); slots_[j].used; j = next(j)) {
      // Entry j may move to the hole at i unless its home lies after i.
      const std::size_t from_home = (j - home(slots_[j].key)) & mask();
      if (from_home >= ((j - i) & mask())) {
        slots_[i] = slots_[j];
        i = j;
      }
    }
    slots_[i].used = false;
  }

 private:
  struct Entry {
    std::uint64_t key = 0;
    int count = 0;
    bool used = false;
  };
  std::size_t mask() const { return slots_.size() - 1; }
  std::size_t home(std::uint64_t key) const {
    return static_cast<std::size_t>(key) & mask();
  }
  std::size_t next(std::size_t i) const { return (i + 1) & mask(); }

  std::vector<Entry> slots_;
};

// `path` as the file system sees it, links of its folders resolved; where
// it cannot be resolved (a folder that is not there), lexically.
std::string seen_path(const std::string& path) {
  std::string resolved = platform::resolved_path(path);
  if (!resolved.empty()) return resolved;
  return naming::normalize_path(
      platform::absolute_path(path, platform::current_dir()));
}

// Tells whether a cached file lies inside LOGDIR however its path is
// spelled ("/./", "//", a relative path, a linked folder, a link to a file
// of the tree). Folders are resolved once each, and read once each for the
// few names that are links, so that a file that is none costs no call.
class TreeTest {
 public:
  explicit TreeTest(const std::string& logdir) : prefix_(seen_path(logdir)) {
    if (prefix_.empty() || prefix_.back() != '/') prefix_ += '/';
  }

  bool inside(const std::string& cached) {
    // The folder part as a view where it is one (folder_of's "." and "/"
    // are built): a known folder costs no string.
    const std::size_t slash = cached.rfind('/');
    auto it = folders_.end();
    if (slash != std::string::npos && slash > 0) {
      it = folders_.find(std::string_view(cached).substr(0, slash));
    }
    if (it == folders_.end()) {
      const std::string folder = platform::folder_of(cached);
      it = folders_.find(folder);
      if (it == folders_.end()) {
        if (folders_.size() >= kKnownDirsLimit) folders_.clear();
        Folder known;
        known.inside = below(seen_path(folder) + "/");
        known.listed = platform::list_links(folder, kLinksLimit, known.links);
        it = folders_.emplace(folder, std::move(known)).first;
      }
    }
    const std::string_view name =
        slash == std::string::npos ? std::string_view(cached)
                                   : std::string_view(cached).substr(slash + 1);
    if (may_be_link(it->second, name) && platform::is_symlink(cached)) {
      return below(seen_path(cached) + "/");
    }
    return it->second.inside;
  }

 private:
  // More links than this in one folder: each of its files is looked at.
  static constexpr std::size_t kLinksLimit = 64;

  struct Folder {
    bool inside = false;
    bool listed = false;             // `links` names every link there
    std::vector<std::string> links;  // when listed
  };

  // False only where the folder's listing shows `name` is no link. Names
  // are compared without regard to a to z case, and a name with other
  // bytes above 0x7F, or "." or "..", is looked at, for file systems that
  // fold case or spell one name two ways.
  static bool may_be_link(const Folder& folder, std::string_view name) {
    if (!folder.listed || name.empty() || name == "." || name == "..") {
      return true;
    }
    for (const std::string& link : folder.links) {
      if (same_folded(link, name)) return true;
    }
    for (const char c : name) {
      if (static_cast<unsigned char>(c) >= 0x80) return !folder.links.empty();
    }
    return false;
  }

  static bool same_folded(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (naming::ascii_upper_byte(static_cast<unsigned char>(a[i])) !=
          naming::ascii_upper_byte(static_cast<unsigned char>(b[i]))) {
        return false;
      }
    }
    return true;
  }

  bool below(const std::string& path) const {
    return path.starts_with(prefix_);
  }

  struct PathHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view path) const {
      return std::hash<std::string_view>{}(path);
    }
  };

  std::string prefix_;  // LOGDIR as seen, with a trailing "/"
  std::unordered_map<std::string, Folder, PathHash, std::equal_to<>> folders_;
};

// Removes the versions of files that finished records replaced, on
// threads of their own, so that no worker waits for it: where the file
// system discards freed blocks at once (ext4 mounted with discard and no
// journal), each removal waits for the disk. A thread starts once kBatch
// versions wait, or at the end for fewer; a first run has none.
class Remover {
 public:
  static constexpr std::size_t kThreads = RecordTransfer::kSyncThreads;
  // Versions waiting before a thread is woken or started.
  static constexpr std::size_t kBatch = 32;

  Remover() = default;
  ~Remover() { finish(); }
  Remover(const Remover&) = delete;
  Remover& operator=(const Remover&) = delete;

  void add(std::string path) {
    {
      std::unique_lock lock(mutex_);
      if (!finishing_) {
        paths_.push_back(std::move(path));
        // A few at a time: a thread that wakes takes all there are.
        if (paths_.size() < kBatch) return;
        if (idle_ > 0) {
          ready_.notify_one();
        } else if (threads_.size() < kThreads) {
          threads_.emplace_back([this] { work(); });
        }
        return;
      }
    }
    platform::remove_file(path);  // the threads are gone
  }

  // Returns once every version added is removed.
  void finish() {
    {
      std::unique_lock lock(mutex_);
      finishing_ = true;
      // The last few, when no thread was started for them.
      if (threads_.empty() && !paths_.empty()) {
        threads_.emplace_back([this] { work(); });
      }
    }
    ready_.notify_all();
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
  }

 private:
  void work() {
    std::unique_lock lock(mutex_);
    while (true) {
      if (paths_.empty()) {
        if (finishing_) return;
        ++idle_;
        ready_.wait(lock, [this] { return finishing_ || !paths_.empty(); });
        --idle_;
        continue;
      }
      const std::string path = std::move(paths_.back());
      paths_.pop_back();
      lock.unlock();
      platform::remove_file(path);
      lock.lock();
    }
  }

  std::mutex mutex_;
  std::condition_variable ready_;
  std::vector<std::string> paths_;
  std::vector<std::thread> threads_;
  std::size_t idle_ = 0;
  bool finishing_ = false;
};

// Records are prepared (folders made) and finished on the calling thread in
// record order; the files are converted or copied by the workers. A file
// that is the only one of its path in flight is put in place by its worker,
// the version it replaces kept aside until its record is finished (and put
// back when the record is taken back); a later one of the same path is left
// unplaced under a temporary name and put in place when its record is
// finished, so every file stands as record order leaves it. A record waits
// before a folder is made while an earlier one still writes a file of that
// path, and before it runs while its cached file lies in LOGDIR. Two
// records of one file both run, the later one writing beside the file, and
// are put in place in order. When a record ends the run, what the records
// after it wrote is taken back, so the tree, every message and the exit
// are what one worker gives; so too when a stop signal comes, for every
// record not yet finished. At most kWindow records are in flight.
class ParallelExecutor : public Executor, private FolderGate {
 public:
  static constexpr std::size_t kWindow = 1024;
  // Queued records that wake a waiting worker while others are at work.
  static constexpr std::size_t kWakeBatch = 4;

  ParallelExecutor(RecordTransfer& transfer, unsigned workers,
                   const std::string& logdir)
      : transfer_(transfer), tree_(logdir), ring_(kWindow), writing_(kWindow) {
    for (unsigned i = 0; i < workers; ++i) {
      workers_.emplace_back([this] { work(); });
    }
  }
  ~ParallelExecutor() override { stop(); }
  ParallelExecutor(const ParallelExecutor&) = delete;
  ParallelExecutor& operator=(const ParallelExecutor&) = delete;

  Status submit(index::CacheRecord& record, Placement placement) override;
  Status finish_all() override;

 private:
  // A record's place in flight: record n (in the order of submit) is in
  // ring_[n % kWindow], its job reused from the record kWindow before.
  struct Slot {
    enum class State { kQueued, kRunning, kDone };
    RecordJob job;
    State state = State::kDone;
  };
  Slot& slot(std::size_t n) { return ring_[n % kWindow]; }
  // True when a queued record waits for a worker, next_run_ on it; under
  // the mutex.
  bool runnable();

  bool before_folder(std::string_view folder) override {
    return wait_for_path(folder);
  }
  // Finishes the records at the head that are done; with `wait`, first
  // waits for the head to be done. Stops at the first fatal outcome.
  void finish_ready(bool wait);
  // For a finished record: its file kept unplaced while a later record in
  // flight writes the same file, or the kept one put in place or dropped.
  void supersede(RecordJob& job);
  // Puts a kept file in place now, told to `job` as its own would be.
  void place_kept(platform::ReplacementFile& kept, RecordJob& job);
  // After a fatal outcome: the workers stopped, every record still in the
  // window taken back, the latest first.
  void end_run();
  // Waits until no record in flight writes `path`; false when the run
  // ended meanwhile.
  bool wait_for_path(std::string_view path);
  bool wait_for_all();
  void work();
  void stop();

  RecordTransfer& transfer_;
  TreeTest tree_;
  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable job_done_;
  std::vector<Slot> ring_;
  std::size_t head_ = 0;      // the next record to finish
  std::size_t tail_ = 0;      // the next record to submit
  std::size_t next_run_ = 0;  // no record before it waits for a worker
  WriterCounts writing_;
  // file_key -> the file of a finished record, unplaced because a later
  // record in flight writes that path too.
  std::unordered_map<std::uint64_t, platform::ReplacementFile> superseded_;
  bool stopping_ = false;
  std::size_t submitted_ = 0;
  std::vector<std::thread> workers_;
  std::size_t idle_ = 0;  // workers waiting for a record
  // The versions that finished records replaced.
  Remover remover_;
  // The fatal outcome of the first failing record, told in order.
  Status failed_;
};

Status ParallelExecutor::submit(index::CacheRecord& record,
                                Placement placement) {
  if (failed_.ends_run()) return failed_;
  if (platform::stop_requested()) {
    failed_ = Status::stopped();
    end_run();
    return failed_;
  }
  ++submitted_;
  // Record tail_ enters once finished ones have left room for it.
  Slot& entering = slot(tail_);
  RecordJob* job = &entering.job;
  recycle(*job);
  job->record = std::move(record);
  job->placement = std::move(placement);
  if (!transfer_.prepare(*job, *this)) {
    RecordTransfer::take_back(*job);
    return failed_;
  }
  const bool runs = job->kind == RecordJob::Kind::kTransfer;
  if (runs) {
    job->written.defer = true;
    // A cached file inside LOGDIR may be what an earlier record writes.
    if (tree_.inside(job->record.cached_path) && !wait_for_all()) {
      RecordTransfer::take_back(*job);
      return failed_;
    }
  }
  {
    std::unique_lock lock(mutex_);
    if (runs) {
      int& writers = writing_.at(file_key(job->output));
      // An earlier record in flight may yet create the file in place.
      job->written.beside = writers > 0;
      // The first writer in flight puts a new file in place itself.
      job->written.place_when_new = writers == 0;
      // Temporary names of one file apart, by the record's place in flight.
      job->written.first_temporary =
          static_cast<unsigned long>(submitted_ % kWindow);
      ++writers;
    }
    entering.state = runs ? Slot::State::kQueued : Slot::State::kDone;
    ++tail_;
    // A worker is woken for a few queued records at a time, or when none
    // is at work: the others find the queue when their record is done.
    if (runs && idle_ > 0 &&
        (idle_ == workers_.size() || tail_ - next_run_ >= kWakeBatch)) {
      work_ready_.notify_one();
    }
  }
  finish_ready(tail_ - head_ >= kWindow);
  return failed_;
}

void ParallelExecutor::finish_ready(bool wait) {
  while (!failed_.ends_run()) {
    // Nothing is finished after a stop signal: what is written is dropped.
    if (platform::stop_requested()) {
      failed_ = Status::stopped();
      end_run();
      return;
    }
    RecordJob* job = nullptr;
    {
      std::unique_lock lock(mutex_);
      if (head_ == tail_) return;
      Slot& head = slot(head_);
      if (wait) {
        // Before this thread waits, every queued record has a worker.
        if (idle_ > 0 && runnable()) work_ready_.notify_all();
        job_done_.wait(lock,
                       [&head] { return head.state == Slot::State::kDone; });
      }
      if (head.state != Slot::State::kDone) return;
      job = &head.job;
    }
    wait = false;
    if (job->kind == RecordJob::Kind::kTransfer) supersede(*job);
    failed_ = transfer_.finish(*job);
    std::string old = job->written.pending.take_old();
    {
      // Its slot is free for record head_ + kWindow.
      std::unique_lock lock(mutex_);
      ++head_;
    }
    if (!old.empty()) remover_.add(std::move(old));
    if (failed_.ends_run()) end_run();
  }
}

void ParallelExecutor::place_kept(platform::ReplacementFile& kept,
                                  RecordJob& job) {
  const bool placed = kept.commit(/*sync=*/false);
  if (!placed && !job.status.is_fatal()) {
    job.status = transfer::commit_failure(errno);
  }
  // Its folder is synced as this record's would be.
  if (placed && kept.renamed()) job.written.replaced = true;
}

void ParallelExecutor::supersede(RecordJob& job) {
  const std::uint64_t key = file_key(job.output);
  bool later = false;
  {
    std::unique_lock lock(mutex_);
    int& writers = writing_.at(key);
    later = --writers > 0;
    if (!later) writing_.erase(key);
  }
  platform::ReplacementFile& pending = job.written.pending;
  const bool wrote = job.status.ok() || job.status.is_ended_inside_tag();
  auto stashed = superseded_.find(key);
  // A file kept for another spelling or another path of the same hash is
  // the latest of its own path: it goes in place now, in record order.
  if (stashed != superseded_.end() && stashed->second.target() != job.output) {
    place_kept(stashed->second, job);
    superseded_.erase(stashed);
    stashed = superseded_.end();
  }
  // A new file its worker put in place is there already: only what went
  // before it in flight is dropped.
  if (wrote && (pending.holds_file() || job.written.placed_new ||
                job.written.replaced)) {
    if (later && pending.holds_file()) {
      // A later record in flight writes the file too: its rename would
      // replace this one at once. Kept unplaced (replacing an earlier one
      // kept so) in case that record writes nothing or the run ends first.
      superseded_[key] = std::move(pending);
    } else if (stashed != superseded_.end()) {
      superseded_.erase(stashed);  // this record's file goes over it
    }
  } else if (!later && stashed != superseded_.end()) {
    // The last record of the file wrote nothing: the latest file is put
    // in place, as one worker would have left it.
    place_kept(stashed->second, job);
    superseded_.erase(stashed);
  }
}

void ParallelExecutor::end_run() {
  stop();
  // The files of finished records that a later one would have replaced
  // stay, as the run ends before that record. Done once the workers are
  // idle, so that none holds a target open (Windows refuses the rename).
  for (auto& [key, pending] : superseded_) {
    if (!pending.commit(/*sync=*/false)) continue;  // the run ends anyway
  }
  superseded_.clear();
  for (std::size_t n = tail_; n-- > head_;) {
    RecordTransfer::take_back(slot(n).job);
  }
  head_ = tail_;
}

bool ParallelExecutor::wait_for_path(std::string_view path) {
  while (!failed_.ends_run()) {
    {
      std::unique_lock lock(mutex_);
      if (!writing_.contains(file_key(path))) return true;
    }
    finish_ready(/*wait=*/true);
  }
  return false;
}

bool ParallelExecutor::wait_for_all() {
  while (!failed_.ends_run()) {
    {
      std::unique_lock lock(mutex_);
      if (head_ == tail_) return true;
    }
    finish_ready(/*wait=*/true);
  }
  return false;
}

Status ParallelExecutor::finish_all() {
  wait_for_all();
  stop();
  return failed_;
}

bool ParallelExecutor::runnable() {
  next_run_ = std::max(next_run_, head_);
  while (next_run_ < tail_ && slot(next_run_).state != Slot::State::kQueued) {
    ++next_run_;
  }
  return next_run_ < tail_;
}

void ParallelExecutor::work() {
  RecordScratch scratch;  // this worker's, from record to record
  std::unique_lock lock(mutex_);
  while (true) {
    if (!stopping_ && !runnable()) {
      ++idle_;
      work_ready_.wait(lock, [this] { return stopping_ || runnable(); });
      --idle_;
    }
    if (stopping_ && !runnable()) return;
    Slot& taken = slot(next_run_++);
    taken.state = Slot::State::kRunning;
    lock.unlock();
    // After a stop signal the records left are only marked done, for
    // finish_ready to take back.
    if (!platform::stop_requested()) transfer_.run(taken.job, scratch);
    lock.lock();
    taken.state = Slot::State::kDone;
    // The ordered thread only ever waits for the head: a record behind it
    // done wakes nobody, so a thread waiting on a slow head sleeps on.
    if (&taken == &slot(head_)) job_done_.notify_all();
  }
}

void ParallelExecutor::stop() {
  {
    std::unique_lock lock(mutex_);
    if (stopping_ && workers_.empty()) return;
    stopping_ = true;
    // Records not yet begun are dropped: the run is ending.
    for (std::size_t n = std::max(next_run_, head_); n < tail_; ++n) {
      if (slot(n).state == Slot::State::kQueued) {
        slot(n).state = Slot::State::kDone;
      }
    }
  }
  work_ready_.notify_all();
  for (std::thread& worker : workers_) {
    if (worker.joinable()) worker.join();
  }
  workers_.clear();
  remover_.finish();
}

}  // namespace

unsigned worker_count(int jobs) {
  if (jobs == 0) {
    const unsigned cores = std::thread::hardware_concurrency();
    return std::clamp(cores, 1u, 16u);
  }
  return jobs < 1 ? 1u : std::min(static_cast<unsigned>(jobs), 16u);
}

std::unique_ptr<Executor> make_executor(RecordTransfer& transfer,
                                        unsigned workers,
                                        const std::string& logdir) {
  if (workers <= 1) return std::make_unique<InlineExecutor>(transfer);
  return std::make_unique<ParallelExecutor>(transfer, workers, logdir);
}

}  // namespace veska::run
