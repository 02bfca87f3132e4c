// Transfers records on several threads while everything a user sees
// happens in record order: progress lines, the report, the hostlist, the
// error that ends a run.
#ifndef VESKA_RUN_PARALLEL_H_
#define VESKA_RUN_PARALLEL_H_

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "run/transfer_record.h"

namespace veska::run {

// How many workers a JOBS value asks for: 0 one per core (at most 16), 1 and
// below the sequential run.
unsigned worker_count(int jobs);

// Records are prepared (local file planned, folders made) and finished on
// the calling thread in record order; the files are converted or copied by
// the workers. A record waits before it is prepared while an earlier one
// still writes a file where it needs a folder, and before it runs while an
// earlier one writes the same file or while its cached file lies in LOGDIR,
// so the tree and every message are what one worker gives. At most
// kWindow records are in flight.
class ParallelTransfer {
 public:
  static constexpr std::size_t kWindow = 1024;

  ParallelTransfer(RecordTransfer& transfer, unsigned workers,
                   const std::string& logdir);
  ~ParallelTransfer();
  ParallelTransfer(const ParallelTransfer&) = delete;
  ParallelTransfer& operator=(const ParallelTransfer&) = delete;

  void add(cache_record& record);
  void add_planned(const PlannedRecord& planned);
  // Finishes every record still in flight; the workers are stopped after.
  void finish_all();

 private:
  struct Slot {
    std::unique_ptr<RecordJob> job;
    bool done = false;
  };

  void submit(std::unique_ptr<RecordJob> job);
  // Finishes the records at the head that are done; with `wait`, first
  // waits for the head to be done.
  void finish_ready(bool wait);
  // Waits until no record in flight writes `path`.
  void wait_for_path(std::string_view path);
  void wait_for_all();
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
};

}  // namespace veska::run
#endif  // VESKA_RUN_PARALLEL_H_
