// A file-size limit for the process, the real fault behind "the disk is
// full" in tests; one variant file per system.
#ifndef VESKA_TESTS_FILE_SIZE_LIMIT_H_
#define VESKA_TESTS_FILE_SIZE_LIMIT_H_

#include <cstdint>

namespace veska::testing_support {

// Lets this process write files of at most `bytes` bytes: a write past the
// limit fails with EFBIG instead of raising a signal. Only POSIX has such a
// limit; on Windows this aborts, so that a test using it never passes there
// (such tests are left out by name, tests/windows/not-applicable.txt).
void limit_file_size(std::uint64_t bytes);

}  // namespace veska::testing_support
#endif  // VESKA_TESTS_FILE_SIZE_LIMIT_H_
