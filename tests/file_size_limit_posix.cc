// The file-size limit on POSIX: RLIMIT_FSIZE with SIGXFSZ ignored.
#include <sys/resource.h>

#include <csignal>

#include "tests/file_size_limit.h"

namespace veska::testing_support {

void limit_file_size(std::uint64_t bytes) {
  std::signal(SIGXFSZ, SIG_IGN);
  const rlimit limit{static_cast<rlim_t>(bytes), static_cast<rlim_t>(bytes)};
  ::setrlimit(RLIMIT_FSIZE, &limit);
}

}  // namespace veska::testing_support
