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
#include "run/transfer_record.h"

namespace veska::run {
namespace {

// One record at a time: prepared, run and finished before the next.
class InlineExecutor : public Executor, private FolderGate {
 public:
  explicit InlineExecutor(RecordTransfer& transfer) : transfer_(transfer) {}

  Status submit(index::CacheRecord& record, Placement placement) override {
    if (failed_.is_fatal()) return failed_;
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
// are one file, which two workers must not write at once (on Windows the
// second could not even replace it while the first holds it open).
std::string file_key(std::string_view path) {
  return naming::normalize_path(path);
}

// Records are prepared (folders made) and finished on the calling thread in
// record order; the files are converted or copied by the workers. A record
// waits before a folder is made while an earlier one still writes a file
// of that path, and before it runs while an earlier one writes the same
// file or while its cached file lies in LOGDIR, so the tree and every
// message are what one worker gives. At most kWindow records are in
// flight.
class ParallelExecutor : public Executor, private FolderGate {
 public:
  static constexpr std::size_t kWindow = 1024;

  ParallelExecutor(RecordTransfer& transfer, unsigned workers,
                   const std::string& logdir)
      : transfer_(transfer), logdir_(logdir + "/") {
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
  // Waits until no record in flight writes `path`; false when the run
  // ended meanwhile.
  bool wait_for_path(std::string_view path);
  bool wait_for_all();
  void work();
  void stop();

  RecordTransfer& transfer_;
  const std::string logdir_;
  std::mutex mutex_;
  std::condition_variable work_ready_;
  std::condition_variable job_done_;
  std::deque<Slot> window_;  // in record order
  std::deque<Slot*> queue_;  // waiting for a worker
  // Output path -> how many records in flight write it.
  std::unordered_map<std::string, int> writing_;
  bool stopping_ = false;
  std::vector<std::thread> workers_;
  // The fatal outcome of the first failing record, told in order.
  Status failed_;
};

Status ParallelExecutor::submit(index::CacheRecord& record,
                                Placement placement) {
  if (failed_.is_fatal()) return failed_;
  auto job = std::make_unique<RecordJob>();
  job->record = std::move(record);
  job->placement = std::move(placement);
  if (!transfer_.prepare(*job, *this)) return failed_;
  const bool runs = job->kind == RecordJob::Kind::kTransfer;
  if (runs) {
    if (!wait_for_path(job->output)) return failed_;
    // A cached file inside LOGDIR may be what an earlier record writes.
    if (job->record.cached_path.starts_with(logdir_) && !wait_for_all()) {
      return failed_;
    }
  }
  {
    std::unique_lock lock(mutex_);
    window_.push_back({std::move(job), !runs});
    if (runs) {
      ++writing_[file_key(window_.back().job->output)];
      queue_.push_back(&window_.back());
      work_ready_.notify_one();
    }
  }
  finish_ready(window_.size() >= kWindow);
  return failed_;
}

void ParallelExecutor::finish_ready(bool wait) {
  while (!failed_.is_fatal()) {
    std::unique_ptr<RecordJob> job;
    {
      std::unique_lock lock(mutex_);
      if (window_.empty()) return;
      if (wait) job_done_.wait(lock, [this] { return window_.front().done; });
      if (!window_.front().done) return;
      job = std::move(window_.front().job);
      window_.pop_front();
      if (job->kind == RecordJob::Kind::kTransfer) {
        auto it = writing_.find(file_key(job->output));
        if (--it->second == 0) writing_.erase(it);
      }
    }
    wait = false;
    // The error that ends the run is told once the workers have stopped:
    // the records in flight finish their files, none is left half-written.
    if (job->kind == RecordJob::Kind::kFolderFailed || job->status.is_fatal()) {
      stop();
    }
    failed_ = transfer_.finish(*job);
  }
}

bool ParallelExecutor::wait_for_path(std::string_view path) {
  while (!failed_.is_fatal()) {
    {
      std::unique_lock lock(mutex_);
      if (writing_.find(file_key(path)) == writing_.end()) return true;
    }
    finish_ready(/*wait=*/true);
  }
  return false;
}

bool ParallelExecutor::wait_for_all() {
  while (!failed_.is_fatal()) {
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
    transfer_.run(*slot->job);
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
