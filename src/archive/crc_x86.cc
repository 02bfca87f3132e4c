// The folding of Intel's paper "Fast CRC Computation for Generic Polynomials
// Using PCLMULQDQ Instruction" for the reflected polynomial of ZIP: four
// 128-bit lanes folded 64 bytes at a time, then into one lane, then a
// Barrett reduction to 32 bits. The constants are the paper's (x^n mod P,
// bit-reflected).
#include "archive/crc_x86.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace veska::archive::x86 {

#if defined(__x86_64__) || defined(__i386__)

namespace {

#define VESKA_CRC_TARGET __attribute__((target("pclmul,sse4.1")))

// x^(4*128+32) and x^(4*128-32) mod P: one fold across four lanes.
constexpr long long kFold4[2] = {0x154442BD4LL, 0x1C6E41596LL};
// x^(128+32) and x^(128-32) mod P: one fold across one lane.
constexpr long long kFold1[2] = {0x1751997D0LL, 0x0CCAA009ELL};
// x^64 mod P, for 64 bits to 32.
constexpr long long kFold64 = 0x163CD6124LL;
// P itself and floor(x^64 / P), for the Barrett reduction.
constexpr long long kPoly[2] = {0x1DB710641LL, 0x1F7011641LL};

VESKA_CRC_TARGET __m128i load(const unsigned char* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// `lane` times the low and high constants of `k`, added to `next`.
VESKA_CRC_TARGET __m128i fold(__m128i lane, __m128i k, __m128i next) {
  const __m128i low = _mm_clmulepi64_si128(lane, k, 0x00);
  const __m128i high = _mm_clmulepi64_si128(lane, k, 0x11);
  return _mm_xor_si128(_mm_xor_si128(high, low), next);
}

}  // namespace

bool has_crc_instructions() {
  unsigned a, b, c, d;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0) return false;
  const bool pclmul = (c & (1u << 1)) != 0;
  const bool sse41 = (c & (1u << 19)) != 0;
  return pclmul && sse41;
}

VESKA_CRC_TARGET std::uint32_t crc32_fold(std::uint32_t crc,
                                          const unsigned char* data,
                                          std::size_t size) {
  __m128i x1 =
      _mm_xor_si128(load(data), _mm_cvtsi32_si128(static_cast<int>(crc)));
  __m128i x2 = load(data + 16);
  __m128i x3 = load(data + 32);
  __m128i x4 = load(data + 48);
  data += 64;
  size -= 64;

  // Hot loop: four lanes folded over the next 64 bytes.
  __m128i k = _mm_set_epi64x(kFold4[1], kFold4[0]);
  for (; size >= 64; data += 64, size -= 64) {
    x1 = fold(x1, k, load(data));
    x2 = fold(x2, k, load(data + 16));
    x3 = fold(x3, k, load(data + 32));
    x4 = fold(x4, k, load(data + 48));
  }

  k = _mm_set_epi64x(kFold1[1], kFold1[0]);
  x1 = fold(x1, k, x2);
  x1 = fold(x1, k, x3);
  x1 = fold(x1, k, x4);
  for (; size >= 16; data += 16, size -= 16) x1 = fold(x1, k, load(data));

  // 128 bits to 64.
  const __m128i mask32 = _mm_setr_epi32(-1, 0, -1, 0);
  x2 = _mm_clmulepi64_si128(x1, k, 0x10);
  x1 = _mm_xor_si128(_mm_srli_si128(x1, 8), x2);
  k = _mm_set_epi64x(0, kFold64);
  x2 = _mm_srli_si128(x1, 4);
  x1 = _mm_clmulepi64_si128(_mm_and_si128(x1, mask32), k, 0x00);
  x1 = _mm_xor_si128(x1, x2);

  // Barrett: 64 bits to the 32 of the CRC.
  k = _mm_set_epi64x(kPoly[1], kPoly[0]);
  x2 = _mm_clmulepi64_si128(_mm_and_si128(x1, mask32), k, 0x10);
  x2 = _mm_clmulepi64_si128(_mm_and_si128(x2, mask32), k, 0x00);
  x1 = _mm_xor_si128(x1, x2);
  return static_cast<std::uint32_t>(_mm_extract_epi32(x1, 1));
}

#else

bool has_crc_instructions() { return false; }
std::uint32_t crc32_fold(std::uint32_t crc, const unsigned char*, std::size_t) {
  return crc;
}

#endif

}  // namespace veska::archive::x86
