// SHA-1 and SHA-256 as FIPS 180-4 defines them, CRC-32 by slicing eight
// bytes at a time, and the base32 and hex texts of a digest.
#include "archive/digest.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "archive/crc_x86.h"
#include "archive/sha_x86.h"
#include "platform/coding.h"

namespace veska::archive {
namespace {

// Feeds `data` to `blocks` (a pointer and a count of 64-byte blocks)
// through `pending`: every whole block of `data` in one call.
template <typename Blocks>
void feed(const void* data, std::size_t size,
          std::array<unsigned char, 64>& pending, std::size_t& pending_size,
          std::uint64_t& length, Blocks blocks) {
  const auto* p = static_cast<const unsigned char*>(data);
  // Bytes are counted here; pad() turns the count into bits.
  length += size;
  // A partly filled buffer goes first, since its bytes come before `data` in the message. With 10
  // bytes pending and 150 arriving, 54 complete the buffer, 64 go straight from `data` as one
  // block, and 32 are kept.
  if (pending_size > 0) {
    const std::size_t take = std::min(size, pending.size() - pending_size);
    std::memcpy(pending.data() + pending_size, p, take);
    pending_size += take;
    p += take;
    size -= take;
    // Here `data` is used up. Going on would reset pending_size to the remaining size, 0, and lose
    // the bytes gathered so far.
    if (pending_size < pending.size()) return;
    blocks(pending.data(), 1);
    pending_size = 0;
  }
  if (size >= 64) blocks(p, size / 64);
  p += size / 64 * 64;
  size %= 64;
  // At most 63 bytes are left, so between calls the buffer is never full; pad() relies on that.
  if (size > 0) std::memcpy(pending.data(), p, size);
  pending_size = size;
}

// The padding both hashes share: 0x80, zeros, the bit length big-endian.
template <typename Blocks>
void pad(std::array<unsigned char, 64>& pending, std::size_t pending_size,
         std::uint64_t length, Blocks blocks) {
  // There is room for this byte because feed() leaves at most 63 pending. `pending_size` is a
  // copy, so the caller's count stays as it was.
  pending[pending_size++] = 0x80;
  // The length takes the last 8 bytes of a block. A 55-byte message reaches 56 with the 0x80 and
  // fits in one block; a 56-byte one reaches 57, so this block is filled with zeros and the length
  // goes into a second.
  if (pending_size > 56) {
    std::memset(pending.data() + pending_size, 0, 64 - pending_size);
    blocks(pending.data(), 1);
    pending_size = 0;
  }
  std::memset(pending.data() + pending_size, 0, 56 - pending_size);
  platform::store_be64(pending.data() + 56, length * 8);
  blocks(pending.data(), 1);
}

// Indexed by round number in Sha256::block(), so the order matters.
constexpr std::array<std::uint32_t, 64> kSha256Rounds = {
    0x428A2F98u, 0x71374491u, 0xB5C0FBCFu, 0xE9B5DBA5u, 0x3956C25Bu,
    0x59F111F1u, 0x923F82A4u, 0xAB1C5ED5u, 0xD807AA98u, 0x12835B01u,
    0x243185BEu, 0x550C7DC3u, 0x72BE5D74u, 0x80DEB1FEu, 0x9BDC06A7u,
    0xC19BF174u, 0xE49B69C1u, 0xEFBE4786u, 0x0FC19DC6u, 0x240CA1CCu,
    0x2DE92C6Fu, 0x4A7484AAu, 0x5CB0A9DCu, 0x76F988DAu, 0x983E5152u,
    0xA831C66Du, 0xB00327C8u, 0xBF597FC7u, 0xC6E00BF3u, 0xD5A79147u,
    0x06CA6351u, 0x14292967u, 0x27B70A85u, 0x2E1B2138u, 0x4D2C6DFCu,
    0x53380D13u, 0x650A7354u, 0x766A0ABBu, 0x81C2C92Eu, 0x92722C85u,
    0xA2BFE8A1u, 0xA81A664Bu, 0xC24B8B70u, 0xC76C51A3u, 0xD192E819u,
    0xD6990624u, 0xF40E3585u, 0x106AA070u, 0x19A4C116u, 0x1E376C08u,
    0x2748774Cu, 0x34B0BCB5u, 0x391C0CB3u, 0x4ED8AA4Au, 0x5B9CCA4Fu,
    0x682E6FF3u, 0x748F82EEu, 0x78A5636Fu, 0x84C87814u, 0x8CC70208u,
    0x90BEFFFAu, 0xA4506CEBu, 0xBEF9A3F7u, 0xC67178F2u,
};

// Slice-by-8 tables: table[k][b] is the CRC of byte b followed by k zeros.
constexpr std::array<std::array<std::uint32_t, 256>, 8> make_crc_tables() {
  std::array<std::array<std::uint32_t, 256>, 8> t{};
  for (std::uint32_t b = 0; b < 256; ++b) {
    // The eight steps take the bits of the byte lowest first, as the reflected polynomial needs.
    // Byte 0x80 shifts down to 1 in seven steps, and the eighth makes it 0xEDB88320.
    std::uint32_t c = b;
    for (int i = 0; i < 8; ++i)
      c = (c & 1) != 0 ? (c >> 1) ^ 0xEDB88320u : c >> 1;
    t[0][b] = c;
  }
  for (std::size_t k = 1; k < 8; ++k) {
    for (std::size_t b = 0; b < 256; ++b) {
      // Appends one zero byte to the CRC in table k - 1: the byte step at the end of
      // Crc32::update() with a data byte of 0. Table k - 1 must therefore be complete before table
      // k.
      t[k][b] = (t[k - 1][b] >> 8) ^ t[0][t[k - 1][b] & 0xFF];
    }
  }
  return t;
}
constexpr auto kCrcTables = make_crc_tables();

}  // namespace

bool sha_instructions_used() {
  // Asked once: the processor does not change during a run.
  static const bool used = x86::has_sha_instructions();
  return used;
}

// Asked apart from the SHA instructions, as a processor may have one set without the other.
bool crc_instructions_used() {
  static const bool used = x86::has_crc_instructions();
  return used;
}

// The choice is fixed for the life of the object. With kPortable the && stops before the processor
// is asked.
Sha1::Sha1(DigestEngine engine)
    : instructions_(engine == DigestEngine::kFastest &&
                    sha_instructions_used()) {}

Sha256::Sha256(DigestEngine engine)
    : instructions_(engine == DigestEngine::kFastest &&
                    sha_instructions_used()) {}

void Sha1::update(const void* data, std::size_t size) {
  // feed() changes the three members through references and hands full blocks to blocks(), which
  // updates h_.
  feed(data, size, pending_, pending_size_, length_,
       [this](const unsigned char* p, std::size_t n) { blocks(p, n); });
}

// Padding runs through blocks() and so changes h_, while pending_size_ and length_ stay. A second
// call would pad and hash again on top of the finished state and give another value.
Sha1::Digest Sha1::finish() {
  pad(pending_, pending_size_, length_,
      [this](const unsigned char* p, std::size_t n) { blocks(p, n); });
  Digest out;
  for (std::size_t i = 0; i < h_.size(); ++i)
    platform::store_be32(&out[4 * i], h_[i]);
  return out;
}

void Sha1::blocks(const unsigned char* p, std::size_t count) {
  // Both ways take the state from h_ and leave the new state there, so the callers need not know
  // which one ran.
  if (instructions_) {
    x86::sha1_blocks(h_.data(), p, count);
    return;
  }
  for (; count > 0; --count, p += 64) block(p);
}

void Sha1::block(const unsigned char* p) {
  std::array<std::uint32_t, 80> w;
  for (std::size_t i = 0; i < 16; ++i)
    w[i] = platform::load_be32({p, 64}, 4 * i);
  // Each word needs words up to 16 places back, so the schedule is filled upwards.
  for (std::size_t i = 16; i < 80; ++i) {
    w[i] = std::rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
  }
  std::uint32_t a = h_[0], b = h_[1], c = h_[2], d = h_[3], e = h_[4];
  // Hot loop: one loop per round function, unrolled so that the five
  // words rename instead of moving.
  auto round = [&](std::uint32_t f, std::uint32_t k, std::uint32_t wi) {
    // `f` comes by value, worked out from b, c and d before the moves below change them; `t`
    // likewise reads the old a and e.
    const std::uint32_t t = std::rotl(a, 5) + f + e + k + wi;
    e = d;
    d = c;
    c = std::rotl(b, 30);
    b = a;
    a = t;
  };
#pragma GCC unroll 20
  // The expression picks bits: where b is 1 it gives the bit of c, where b is 0 that of d.
  for (std::size_t i = 0; i < 20; ++i)
    round(d ^ (b & (c ^ d)), 0x5A827999u, w[i]);
#pragma GCC unroll 20
  for (std::size_t i = 20; i < 40; ++i) round(b ^ c ^ d, 0x6ED9EBA1u, w[i]);
#pragma GCC unroll 20
  for (std::size_t i = 40; i < 60; ++i) {
    // The majority of the three bits: 1, 0, 1 gives 0 | (1 & 1) = 1.
    round((b & c) | (d & (b | c)), 0x8F1BBCDCu, w[i]);
  }
#pragma GCC unroll 20
  for (std::size_t i = 60; i < 80; ++i) round(b ^ c ^ d, 0xCA62C1D6u, w[i]);
  // The result is added to the state before the block, modulo 2^32, which chains each block to
  // those before it.
  h_[0] += a;
  h_[1] += b;
  h_[2] += c;
  h_[3] += d;
  h_[4] += e;
}

void Sha256::update(const void* data, std::size_t size) {
  feed(data, size, pending_, pending_size_, length_,
       [this](const unsigned char* p, std::size_t n) { blocks(p, n); });
}

Sha256::Digest Sha256::finish() {
  pad(pending_, pending_size_, length_,
      [this](const unsigned char* p, std::size_t n) { blocks(p, n); });
  Digest out;
  // Eight words, highest byte first, fill the 32 bytes.
  for (std::size_t i = 0; i < h_.size(); ++i)
    platform::store_be32(&out[4 * i], h_[i]);
  return out;
}

void Sha256::blocks(const unsigned char* p, std::size_t count) {
  if (instructions_) {
    x86::sha256_blocks(h_.data(), p, count);
    return;
  }
  for (; count > 0; --count, p += 64) block(p);
}

void Sha256::block(const unsigned char* p) {
  std::array<std::uint32_t, 64> w;
  for (std::size_t i = 0; i < 16; ++i)
    w[i] = platform::load_be32({p, 64}, 4 * i);
  for (std::size_t i = 16; i < 64; ++i) {
    // The third term in s0 and s1 is a plain shift, not a rotation; its high bits come in as
    // zeros.
    const std::uint32_t s0 =
        std::rotr(w[i - 15], 7) ^ std::rotr(w[i - 15], 18) ^ (w[i - 15] >> 3);
    const std::uint32_t s1 =
        std::rotr(w[i - 2], 17) ^ std::rotr(w[i - 2], 19) ^ (w[i - 2] >> 10);
    w[i] = w[i - 16] + s0 + w[i - 7] + s1;
  }
  std::uint32_t a = h_[0], b = h_[1], c = h_[2], d = h_[3];
  std::uint32_t e = h_[4], f = h_[5], g = h_[6], h = h_[7];
  for (std::size_t i = 0; i < 64; ++i) {
    const std::uint32_t s1 =
        std::rotr(e, 6) ^ std::rotr(e, 11) ^ std::rotr(e, 25);
    // Bits of f where e is 1, bits of g where it is 0.
    const std::uint32_t ch = (e & f) ^ (~e & g);
    const std::uint32_t t1 = h + s1 + ch + kSha256Rounds[i] + w[i];
    const std::uint32_t s0 =
        std::rotr(a, 2) ^ std::rotr(a, 13) ^ std::rotr(a, 22);
    const std::uint32_t maj = (a & b) ^ (a & c) ^ (b & c);
    const std::uint32_t t2 = s0 + maj;
    // The moves run from h back to a, so that each word takes its neighbour's old value; e must
    // read d before d is overwritten.
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  h_[0] += a;
  h_[1] += b;
  h_[2] += c;
  h_[3] += d;
  h_[4] += e;
  h_[5] += f;
  h_[6] += g;
  h_[7] += h;
}

Crc32::Crc32(DigestEngine engine)
    : instructions_(engine == DigestEngine::kFastest &&
                    crc_instructions_used()) {}

void Crc32::update(const void* data, std::size_t size) {
  const auto* p = static_cast<const unsigned char*>(data);
  std::uint32_t c = crc_;
  // crc32_fold() needs at least 64 bytes and a multiple of 16. Of 100 bytes it gets 96, and the
  // last 4 go through the byte loop below.
  if (instructions_ && size >= 64) {
    const std::size_t folded = size & ~std::size_t{15};
    c = x86::crc32_fold(c, p, folded);
    p += folded;
    size -= folded;
  }
  // Hot loop: eight bytes per step, each through its own table.
  for (; size >= 8; p += 8, size -= 8) {
    // Putting the word together byte by byte gives the same value on any host byte order.
    const std::uint32_t lo =
        c ^ (std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 |
             std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24);
    // A table's number is the count of bytes that follow its byte in the step: p[0], already mixed
    // into `lo`, has seven after it and uses table 7, while p[7] uses table 0.
    c = kCrcTables[7][lo & 0xFF] ^ kCrcTables[6][(lo >> 8) & 0xFF] ^
        kCrcTables[5][(lo >> 16) & 0xFF] ^ kCrcTables[4][lo >> 24] ^
        kCrcTables[3][p[4]] ^ kCrcTables[2][p[5]] ^ kCrcTables[1][p[6]] ^
        kCrcTables[0][p[7]];
  }
  for (; size > 0; ++p, --size) c = (c >> 8) ^ kCrcTables[0][(c ^ *p) & 0xFF];
  // The register is stored uninverted; value() inverts only a copy, so it can be read between
  // updates.
  crc_ = c;
}

std::string base32(const unsigned char* data, std::size_t size) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
  std::string out;
  // The exact length, as every started group of 5 bytes gives 8 characters: 20 bytes make 32.
  out.reserve((size + 4) / 5 * 8);
  for (std::size_t i = 0; i < size; i += 5) {
    const std::size_t n = std::min<std::size_t>(5, size - i);
    std::uint64_t group = 0;
    for (std::size_t k = 0; k < 5; ++k) {
      // Missing bytes count as zeros, so a group is 40 bits wide and the shifts below hold for a
      // short one too.
      group = group << 8 | (k < n ? data[i + k] : 0u);
    }
    // 1, 2, 3, 4 or 5 bytes make 2, 4, 5, 7 or 8 characters.
    const std::size_t chars = (n * 8 + 4) / 5;
    for (std::size_t k = 0; k < 8; ++k) {
      // The top five bits come first, at shift 35. The byte "f", 0x66, gives 01100 and 11000,
      // which are M and Y, then six "=".
      out += k < chars ? kAlphabet[(group >> (35 - 5 * k)) & 0x1F] : '=';
    }
  }
  return out;
}

std::string hex_lower(const unsigned char* data, std::size_t size) {
  std::string out;
  out.reserve(size * 2);
  for (std::size_t i = 0; i < size; ++i) {
    // The high four bits come first, so 0x0A is written "0a".
    out += platform::kHexLower[data[i] >> 4];
    out += platform::kHexLower[data[i] & 0xF];
  }
  return out;
}

}  // namespace veska::archive
