// Windows has no file-size limit for a process.
#include <cstdio>
#include <cstdlib>

#include "tests/file_size_limit.h"

namespace veska::testing_support {

void limit_file_size(std::uint64_t) {
  std::fputs("limit_file_size: no file-size limit on Windows\n", stderr);
  std::abort();
}

}  // namespace veska::testing_support
