// Putting one cached object at its local place.
#ifndef VESKA_RUN_TRANSFER_RECORD_H_
#define VESKA_RUN_TRANSFER_RECORD_H_

#include "run/walk.h"

namespace veska::run {

struct RunContext;

// Maps the record's URL, makes its folders below LOGDIR, and converts it
// (local name ending in ".HTM") or copies it, printing the result. A record
// whose path would climb above LOGDIR is refused with one line. Fatal
// conditions end the run.
void transfer_record(cache_record& record, RunContext& context);

// Writes the run report when REPORT is set; fatal 5 when it cannot.
void finish_report(RunContext& context);

}  // namespace veska::run
#endif  // VESKA_RUN_TRANSFER_RECORD_H_
