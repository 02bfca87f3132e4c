// The archive's one home for the bytes of a number: little-endian for ZIP
// headers, big-endian for the SHA message schedules and lengths.
#ifndef VESKA_ARCHIVE_BYTE_ORDER_H_
#define VESKA_ARCHIVE_BYTE_ORDER_H_

#include <cstddef>
#include <cstdint>
#include <string>

namespace veska::archive {

inline std::uint32_t load_be32(const unsigned char* p) {
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 |
         std::uint32_t{p[2]} << 8 | std::uint32_t{p[3]};
}

inline void store_be32(unsigned char* p, std::uint32_t v) {
  for (int i = 3; i >= 0; --i) {
    p[i] = static_cast<unsigned char>(v & 0xFF);
    v >>= 8;
  }
}

inline void store_be64(unsigned char* p, std::uint64_t v) {
  for (int i = 7; i >= 0; --i) {
    p[i] = static_cast<unsigned char>(v & 0xFF);
    v >>= 8;
  }
}

// Appends the `bytes` low bytes of `v`, lowest first.
inline void append_le(std::string& out, std::uint64_t v, std::size_t bytes) {
  for (std::size_t i = 0; i < bytes; ++i) {
    out += static_cast<char>(static_cast<unsigned char>(v & 0xFF));
    v >>= 8;
  }
}

inline void store_le(unsigned char* p, std::uint64_t v, std::size_t bytes) {
  for (std::size_t i = 0; i < bytes; ++i) {
    p[i] = static_cast<unsigned char>(v & 0xFF);
    v >>= 8;
  }
}

}  // namespace veska::archive
#endif  // VESKA_ARCHIVE_BYTE_ORDER_H_
