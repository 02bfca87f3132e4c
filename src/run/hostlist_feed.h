// Bookmark mode: every page converted below a host enters the hostlist.
#ifndef VESKA_RUN_HOSTLIST_FEED_H_
#define VESKA_RUN_HOSTLIST_FEED_H_

#include "run/record_listener.h"

namespace veska::bookmark {
class Hostlist;
}

namespace veska::run {

class Report;

class HostlistFeed : public RecordListener {
 public:
  // `report` (may be null) is told of the entries the hostlist refuses.
  HostlistFeed(bookmark::Hostlist& hostlist, Report* report)
      : hostlist_(hostlist), report_(report) {}

  void transferred(const RecordJob& job) override;

 private:
  bookmark::Hostlist& hostlist_;
  Report* report_;
};

}  // namespace veska::run
#endif  // VESKA_RUN_HOSTLIST_FEED_H_
