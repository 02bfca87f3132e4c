// The optional services of a run, each there only when its keys ask for it.
#ifndef VESKA_RUN_SERVICES_H_
#define VESKA_RUN_SERVICES_H_

#include <optional>
#include <string>

#include "bookmark/hostlist.h"
#include "run/relocator.h"
#include "run/report.h"

namespace veska::run {

struct Services {
  std::optional<bookmark::Hostlist> hostlist;  // bookmark mode (BOOKM 1)
  std::optional<Report> report;                // REPORT set
  std::optional<Relocator> relocator;          // RELOCATE 1
  std::string ini_path;  // the veska.ini read, which no output may name
};

}  // namespace veska::run
#endif  // VESKA_RUN_SERVICES_H_
