// The digests against published vectors; tests/archive/digest_oracle_test.py
// checks many more lengths against Python's hashlib, zlib and base64.
#include "archive/digest.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>

namespace veska::archive {
namespace {

// The digests are lower-case hex, as hex_lower() writes them; the CRC is the number value()
// returns.
struct DigestCase {
  std::string_view input;
  std::string_view sha1;
  std::string_view sha256;
  std::uint32_t crc32;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// DigestCase. A failure then shows the input text.
void PrintTo(const DigestCase& c, std::ostream* os) {
  *os << '"' << c.input << '"';
}

constexpr DigestCase kDigestCases[] = {
    {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709",
     "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", 0},
    {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d",
     "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad",
     0x352441C2u},
    // 56 bytes: the length no longer fits the block, padding takes two.
    {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "84983e441c3bd26ebaae4aa1f95129e5e54670f1",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1",
     0x171A3F5Fu},
    {"123456789", "f7c3bc1d808e04732adf679965ccc34ca7ae3441",
     "15e2b0d3c33891ebb0f1ef609ec419420c20e320ce94c65fbc8c3312448eb225",
     0xCBF43926u},
};

class DigestTest : public testing::TestWithParam<DigestCase> {};

// SHA-1 and CRC-32 take the input in one call, SHA-256 one byte at a time; comparing with
// published values shows that the split does not matter.
TEST_P(DigestTest, WholeAndByteByByteAgree) {
  const DigestCase& c = GetParam();
  Sha1 sha1;
  sha1.update(c.input);
  EXPECT_EQ(hex_lower(sha1.finish()), c.sha1);
  Sha256 sha256;
  // The inputs are shorter than 64 bytes, so the bytes just gather in the buffer and finish()
  // hashes them. For the empty input update() is not called at all.
  for (char byte : c.input) sha256.update(&byte, 1);
  EXPECT_EQ(hex_lower(sha256.finish()), c.sha256);
  Crc32 crc;
  // Below 64 bytes Crc32 uses its tables even with kFastest. The nine digits take one step of
  // eight bytes and one single byte.
  crc.update(c.input.data(), c.input.size());
  EXPECT_EQ(crc.value(), c.crc32);
}

INSTANTIATE_TEST_SUITE_P(Vectors, DigestTest, testing::ValuesIn(kDigestCases));

// 1000 is not a multiple of 64: the first update hashes 15 blocks and leaves 40 bytes, which the
// second must top up with 24. The total, 1,000,000, is exactly 15,625 blocks, so the padding forms
// a block of its own.
TEST(DigestTest, MillionAs) {
  const std::string block(1000, 'a');
  Sha1 sha1;
  Sha256 sha256;
  for (int i = 0; i < 1000; ++i) {
    sha1.update(block);
    sha256.update(block);
  }
  EXPECT_EQ(hex_lower(sha1.finish()),
            "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
  EXPECT_EQ(hex_lower(sha256.finish()),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}

// Lengths 1 to 5 cover each amount of padding, and 6 starts a second group.
TEST(Base32Test, Rfc4648Vectors) {
  auto b32 = [](std::string_view s) {
    return base32(reinterpret_cast<const unsigned char*>(s.data()), s.size());
  };
  EXPECT_EQ(b32(""), "");
  EXPECT_EQ(b32("f"), "MY======");
  EXPECT_EQ(b32("fo"), "MZXQ====");
  EXPECT_EQ(b32("foo"), "MZXW6===");
  EXPECT_EQ(b32("foob"), "MZXW6YQ=");
  EXPECT_EQ(b32("fooba"), "MZXW6YTB");
  EXPECT_EQ(b32("foobar"), "MZXW6YTBOI======");
  // A WARC digest: sha1 of nothing.
  Sha1 sha1;
  // Twenty bytes are four full groups, hence no "=".
  EXPECT_EQ(base32(sha1.finish()), "3I42H3S6NNFQ2MSVX7XZKYAYSCX5QBYJ");
}

}  // namespace
}  // namespace veska::archive
