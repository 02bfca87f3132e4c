// Runs placed records through the record transfer: inline, one after
// another, or on worker threads while everything a user sees happens in
// record order. The walk hands every record to one Executor and never asks
// how many workers there are.
#ifndef VESKA_RUN_EXECUTOR_H_
#define VESKA_RUN_EXECUTOR_H_

#include <memory>
#include <string>

#include "index/cache_record.h"
#include "platform/status.h"
#include "run/placement.h"

namespace veska::run {

class RecordTransfer;

// How many workers a JOBS value asks for: 0 one per core (at most 16), 1 and
// below the sequential run.
unsigned worker_count(int jobs);

class Executor {
 public:
  virtual ~Executor() = default;
  // Takes the next record of the index with its placement. Once a record
  // ended the run, its fatal status comes back, now or from a later call,
  // and no further record is prepared.
  [[nodiscard]] virtual Status submit(index::CacheRecord& record,
                                      Placement placement) = 0;
  // Finishes every record still in flight; the fatal status of the first
  // failing record in order, if any.
  [[nodiscard]] virtual Status finish_all() = 0;
};

// An executor for `workers` (worker_count): inline for one. `logdir` tells
// which cached files may be what an earlier record writes.
std::unique_ptr<Executor> make_executor(RecordTransfer& transfer,
                                        unsigned workers,
                                        const std::string& logdir);

}  // namespace veska::run
#endif  // VESKA_RUN_EXECUTOR_H_
