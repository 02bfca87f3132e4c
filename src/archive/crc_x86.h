// CRC-32 by carry-less multiplication (PCLMULQDQ) on x86 processors, for
// digest.cc; elsewhere has_crc_instructions() is false and nothing else is
// called.
#ifndef VESKA_ARCHIVE_CRC_X86_H_
#define VESKA_ARCHIVE_CRC_X86_H_

#include <cstddef>
#include <cstdint>

namespace veska::archive::x86 {

// Whether this processor has PCLMULQDQ and SSE4.1.
bool has_crc_instructions();
// Folds `size` bytes, at least 64 and a multiple of 16, into `crc`, the
// register of Crc32 (inverted: 0xFFFFFFFF at the start); returns the new
// register.
std::uint32_t crc32_fold(std::uint32_t crc, const unsigned char* data,
                         std::size_t size);

}  // namespace veska::archive::x86
#endif  // VESKA_ARCHIVE_CRC_X86_H_
