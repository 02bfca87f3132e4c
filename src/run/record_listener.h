// What a record tells the world. The console lines, the run report, the
// tally for the hints and the hostlist each hear every record's outcome
// through this one interface, in record order and on one thread; the
// record transfer itself never prints.
#ifndef VESKA_RUN_RECORD_LISTENER_H_
#define VESKA_RUN_RECORD_LISTENER_H_

#include <initializer_list>
#include <vector>

namespace veska::run {

struct RecordJob;

class RecordListener {
 public:
  virtual ~RecordListener() = default;
  // A record of the index, before anything else is told of it.
  virtual void record_read() {}
  // A record that is not transferred: `job.placement.refusal` says why.
  virtual void refused(const RecordJob& /*job*/) {}
  // A folder of the record's path could not be made: the run ends.
  virtual void folder_failed(const RecordJob& /*job*/) {}
  // The record's file was converted or copied, or its cached file could
  // not be opened (`job.status` tells).
  virtual void transferred(const RecordJob& /*job*/) {}
  // The record's file could not be written (`job.status` tells how): the
  // run ends.
  virtual void failed(const RecordJob& /*job*/) {}
};

// Tells each of its listeners, in the order given.
class ListenerList : public RecordListener {
 public:
  void add(RecordListener& listener) { listeners_.push_back(&listener); }

  void record_read() override {
    for (RecordListener* l : listeners_) l->record_read();
  }
  void refused(const RecordJob& job) override {
    for (RecordListener* l : listeners_) l->refused(job);
  }
  void folder_failed(const RecordJob& job) override {
    for (RecordListener* l : listeners_) l->folder_failed(job);
  }
  void transferred(const RecordJob& job) override {
    for (RecordListener* l : listeners_) l->transferred(job);
  }
  void failed(const RecordJob& job) override {
    for (RecordListener* l : listeners_) l->failed(job);
  }

 private:
  std::vector<RecordListener*> listeners_;
};

}  // namespace veska::run
#endif  // VESKA_RUN_RECORD_LISTENER_H_
