// The checksums and digests of the archive formats: SHA-1 (WARC digests),
// SHA-256 (WACZ hashes), CRC-32 (ZIP entries), and their text forms.
#ifndef VESKA_ARCHIVE_DIGEST_H_
#define VESKA_ARCHIVE_DIGEST_H_

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace veska::archive {

// Which code hashes the blocks: the processor's SHA and carry-less multiply
// instructions where it has them (x86), or plain C++ everywhere. Both give
// the same digests; the tests compare them.
enum class DigestEngine { kFastest, kPortable };

// Whether kFastest uses the processor's SHA instructions here.
bool sha_instructions_used();
// Whether kFastest computes CRC-32 by carry-less multiplication here.
bool crc_instructions_used();

// Streaming SHA-1: update() any number of times, then finish() once.
class Sha1 {
 public:
  using Digest = std::array<unsigned char, 20>;
  explicit Sha1(DigestEngine engine = DigestEngine::kFastest);
  void update(const void* data, std::size_t size);
  void update(std::string_view text) { update(text.data(), text.size()); }
  Digest finish();

 private:
  // `count` 64-byte blocks at `p`; block() is the plain code's one.
  void blocks(const unsigned char* p, std::size_t count);
  void block(const unsigned char* p);

  bool instructions_;
  std::array<std::uint32_t, 5> h_ = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu,
                                     0x10325476u, 0xC3D2E1F0u};
  std::array<unsigned char, 64> pending_{};
  std::size_t pending_size_ = 0;
  std::uint64_t length_ = 0;
};

// Streaming SHA-256, used as Sha1.
class Sha256 {
 public:
  using Digest = std::array<unsigned char, 32>;
  explicit Sha256(DigestEngine engine = DigestEngine::kFastest);
  void update(const void* data, std::size_t size);
  void update(std::string_view text) { update(text.data(), text.size()); }
  Digest finish();

 private:
  // `count` 64-byte blocks at `p`; block() is the plain code's one.
  void blocks(const unsigned char* p, std::size_t count);
  void block(const unsigned char* p);

  bool instructions_;
  std::array<std::uint32_t, 8> h_ = {0x6A09E667u, 0xBB67AE85u, 0x3C6EF372u,
                                     0xA54FF53Au, 0x510E527Fu, 0x9B05688Cu,
                                     0x1F83D9ABu, 0x5BE0CD19u};
  std::array<unsigned char, 64> pending_{};
  std::size_t pending_size_ = 0;
  std::uint64_t length_ = 0;
};

// Streaming CRC-32 of ZIP and zlib (reflected polynomial 0xEDB88320).
class Crc32 {
 public:
  explicit Crc32(DigestEngine engine = DigestEngine::kFastest);
  void update(const void* data, std::size_t size);
  std::uint32_t value() const { return ~crc_; }

 private:
  bool instructions_;
  std::uint32_t crc_ = 0xFFFFFFFFu;
};

// RFC 4648 base32 (A-Z, 2-7, "=" padding): a SHA-1 digest gives 32
// characters, as WARC digests write it after "sha1:".
std::string base32(const unsigned char* data, std::size_t size);
// Lower-case hexadecimal, two digits a byte.
std::string hex_lower(const unsigned char* data, std::size_t size);

template <std::size_t N>
std::string base32(const std::array<unsigned char, N>& digest) {
  return base32(digest.data(), N);
}
template <std::size_t N>
std::string hex_lower(const std::array<unsigned char, N>& digest) {
  return hex_lower(digest.data(), N);
}

}  // namespace veska::archive
#endif  // VESKA_ARCHIVE_DIGEST_H_
