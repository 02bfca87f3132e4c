// The inline executor, and the workers with the order they keep.
#include "run/executor.h"

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "naming/url_path.h"
#include "platform/fs.h"
#include "platform/identity.h"
#include "platform/signals.h"
#include "run/transfer_record.h"
#include "transfer/copy_file.h"

namespace veska::run {
namespace {

// One record at a time: prepared, run and finished before the next.
class InlineExecutor : public Executor, private FolderGate {
 public:
  explicit InlineExecutor(RecordTransfer& transfer) : transfer_(transfer) {}

  Status submit(index::CacheRecord& record, Placement placement) override {
    if (failed_.ends_run()) return failed_;
    if (platform::stop_requested()) return failed_ = Status::stopped();
    job_ = RecordJob();
    job_.record = std::move(record);
    job_.placement = std::move(placement);
    if (!transfer_.prepare(job_, *this)) return failed_;
    transfer_.run(job_);
    failed_ = transfer_.finish(job_);
    return failed_;
  }

  Status finish_all() override { return failed_; }

 private:
  bool before_folder(std::string_view /*folder*/) override { return true; }

  RecordTransfer& transfer_;
  RecordJob job_;  // reused, so that its strings keep their storage
  Status failed_;
};

// One file, however its path is spelled: "H/../X.GIF" and "H/./../X.GIF"
// are one file. No link inside LOGDIR is followed, so below it the spelling
// is the file.
std::string file_key(std::string_view path) {
  return naming::normalize_path(path);
}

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
// of the tree). Folders are resolved once each.
class TreeTest {
 public:
  explicit TreeTest(const std::string& logdir) : prefix_(seen_path(logdir)) {
    if (prefix_.empty() || prefix_.back() != '/') prefix_ += '/';
  }

  bool inside(const std::string& cached) {
    if (platform::is_symlink(cached)) return below(seen_path(cached) + "/");
    const std::string folder = platform::folder_of(cached);
    auto it = folders_.find(folder);
    if (it == folders_.end()) {
      if (folders_.size() >= kKnownDirsLimit) folders_.clear();
      it = folders_.emplace(folder, below(seen_path(folder) + "/")).first;
    }
    return it->second;
  }

 private:
  bool below(const std::string& path) const {
    return path.starts_with(prefix_);
  }

  std::string prefix_;  // LOGDIR as seen, with a trailing "/"
  std::unordered_map<std::string, bool> folders_;
};

// Records are prepared (folders made) and finished on the calling thread in
// record order; the files are converted or copied by the workers, each
// left unplaced under a temporary name (or new in place) until its record
// is finished, so files are committed in record order. A record waits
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

  ParallelExecutor(RecordTransfer& transfer, unsigned workers,
                   const std::string& logdir)
      : transfer_(transfer), tree_(logdir) {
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
  struct Slot {
    std::unique_ptr<RecordJob> job;
    bool done = false;
  };

  bool before_folder(std::string_view folder) override {
    return wait_for_path(folder);
  }
  // Finishes the records at the head that are done; with `wait`, first
  // waits for the head to be done. Stops at the first fatal outcome.
  void finish_ready(bool wait);
  // For a finished record: its file kept unplaced while a later record in
  // flight writes the same file, or the kept one put in place or dropped.
  void supersede(RecordJob& job);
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
  std::deque<Slot> window_;  // in record order
  std::deque<Slot*> queue_;  // waiting for a worker
  // Output path -> how many records in flight write it.
  std::unordered_map<std::string, int> writing_;
  // Output path -> the file of a finished record, unplaced because a later
  // record in flight writes that path too.
  std::unordered_map<std::string, platform::ReplacementFile> superseded_;
  bool stopping_ = false;
  std::size_t submitted_ = 0;
  std::vector<std::thread> workers_;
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
  auto job = std::make_unique<RecordJob>();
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
      int& writers = writing_[file_key(job->output)];
      // An earlier record in flight may yet create the file in place.
      job->written.beside = writers > 0;
      // Temporary names of one file apart, by the record's place in flight.
      job->written.first_temporary =
          static_cast<unsigned long>(submitted_ % kWindow);
      ++writers;
    }
    window_.push_back({std::move(job), !runs});
    if (runs) {
      queue_.push_back(&window_.back());
      work_ready_.notify_one();
    }
  }
  finish_ready(window_.size() >= kWindow);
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
    std::unique_ptr<RecordJob> job;
    {
      std::unique_lock lock(mutex_);
      if (window_.empty()) return;
      if (wait) job_done_.wait(lock, [this] { return window_.front().done; });
      if (!window_.front().done) return;
      job = std::move(window_.front().job);
      window_.pop_front();
    }
    wait = false;
    if (job->kind == RecordJob::Kind::kTransfer) supersede(*job);
    failed_ = transfer_.finish(*job);
    if (failed_.ends_run()) end_run();
  }
}

void ParallelExecutor::supersede(RecordJob& job) {
  const std::string key = file_key(job.output);
  bool later = false;
  {
    std::unique_lock lock(mutex_);
    auto it = writing_.find(key);
    later = --it->second > 0;
    if (!later) writing_.erase(it);
  }
  platform::ReplacementFile& pending = job.written.pending;
  const bool wrote = job.status.ok() || job.status.is_ended_inside_tag();
  auto stashed = superseded_.find(key);
  if (wrote && pending.holds_file()) {
    if (later) {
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
    const bool placed = stashed->second.commit(/*sync=*/false);
    if (!placed && !job.status.is_fatal()) {
      job.status = transfer::commit_failure(errno);
    }
    // Its folder is synced as this record's would be.
    if (placed && stashed->second.renamed()) job.written.replaced = true;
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
  for (auto it = window_.rbegin(); it != window_.rend(); ++it) {
    RecordTransfer::take_back(*it->job);
  }
  window_.clear();
}

bool ParallelExecutor::wait_for_path(std::string_view path) {
  while (!failed_.ends_run()) {
    {
      std::unique_lock lock(mutex_);
      if (writing_.find(file_key(path)) == writing_.end()) return true;
    }
    finish_ready(/*wait=*/true);
  }
  return false;
}

bool ParallelExecutor::wait_for_all() {
  while (!failed_.ends_run()) {
    {
      std::unique_lock lock(mutex_);
      if (window_.empty()) return true;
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

void ParallelExecutor::work() {
  while (true) {
    Slot* slot = nullptr;
    {
      std::unique_lock lock(mutex_);
      work_ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_ && queue_.empty()) return;
      slot = queue_.front();
      queue_.pop_front();
    }
    // After a stop signal the records left are only marked done, for
    // finish_ready to take back.
    if (!platform::stop_requested()) transfer_.run(*slot->job);
    {
      std::unique_lock lock(mutex_);
      slot->done = true;
    }
    job_done_.notify_all();
  }
}

void ParallelExecutor::stop() {
  {
    std::unique_lock lock(mutex_);
    if (stopping_ && workers_.empty()) return;
    stopping_ = true;
    // Records not yet begun are dropped: the run is ending.
    for (Slot* slot : queue_) slot->done = true;
    queue_.clear();
  }
  work_ready_.notify_all();
  for (std::thread& worker : workers_) {
    if (worker.joinable()) worker.join();
  }
  workers_.clear();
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
