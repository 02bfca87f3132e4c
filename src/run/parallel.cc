// The workers and the order they keep.
#include "run/parallel.h"

#include <algorithm>

#include "naming/url_path.h"

namespace veska::run {
namespace {

// One file, however its path is spelled: "H/../X.GIF" and "H/./../X.GIF"
// are one file, which two workers must not write at once (on Windows the
// second could not even replace it while the first holds it open).
std::string file_key(std::string_view path) {
  return naming::normalize_path(path);
}

}  // namespace

unsigned worker_count(int jobs) {
  if (jobs == 0) {
    const unsigned cores = std::thread::hardware_concurrency();
    return std::clamp(cores, 1u, 16u);
  }
  return jobs < 1 ? 1u : std::min(static_cast<unsigned>(jobs), 16u);
}

ParallelTransfer::ParallelTransfer(RecordTransfer& transfer, unsigned workers,
                                   const std::string& logdir)
    : transfer_(transfer), logdir_(logdir + "/") {
  transfer_.set_folder_hook(
      [this](std::string_view folder) { wait_for_path(folder); });
  for (unsigned i = 0; i < workers; ++i)
    workers_.emplace_back([this] { work(); });
}

ParallelTransfer::~ParallelTransfer() {
  stop();
  transfer_.set_folder_hook(nullptr);
}

void ParallelTransfer::add(cache_record& record) {
  auto job = std::make_unique<RecordJob>();
  transfer_.prepare(record, *job);
  submit(std::move(job));
}

void ParallelTransfer::add_planned(const PlannedRecord& planned) {
  auto job = std::make_unique<RecordJob>();
  transfer_.prepare_planned(planned, *job);
  submit(std::move(job));
}

void ParallelTransfer::submit(std::unique_ptr<RecordJob> job) {
  const bool runs = job->kind == RecordJob::Kind::kTransfer;
  if (runs) {
    wait_for_path(job->output);
    // A cached file inside LOGDIR may be what an earlier record writes.
    if (job->record.cached_path.starts_with(logdir_)) wait_for_all();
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
}

void ParallelTransfer::finish_ready(bool wait) {
  while (true) {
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
    transfer_.finish(*job);
  }
}

void ParallelTransfer::wait_for_path(std::string_view path) {
  while (true) {
    {
      std::unique_lock lock(mutex_);
      if (writing_.find(file_key(path)) == writing_.end()) return;
    }
    finish_ready(/*wait=*/true);
  }
}

void ParallelTransfer::wait_for_all() {
  while (true) {
    {
      std::unique_lock lock(mutex_);
      if (window_.empty()) return;
    }
    finish_ready(/*wait=*/true);
  }
}

void ParallelTransfer::finish_all() {
  wait_for_all();
  stop();
}

void ParallelTransfer::work() {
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

void ParallelTransfer::stop() {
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

}  // namespace veska::run
