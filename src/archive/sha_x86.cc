// The SHA instructions (SHA1RNDS4, SHA256RNDS2 and their message helpers),
// laid out as Intel's white paper on them does; each function is compiled
// for the instructions it needs and called only when the processor has them.
#include "archive/sha_x86.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace veska::archive::x86 {

#if defined(__x86_64__) || defined(__i386__)

namespace {

// The round constants of SHA-256, four to a vector.
alignas(16) constexpr std::uint32_t kRounds[64] = {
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

#define VESKA_SHA_TARGET __attribute__((target("sha,ssse3,sse4.1")))

VESKA_SHA_TARGET __m128i load(const unsigned char* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Four rounds with the function of rounds 20*F to 20*F+19.
VESKA_SHA_TARGET __m128i rounds4(__m128i abcd, __m128i e, std::size_t f) {
  switch (f) {
    case 0:
      return _mm_sha1rnds4_epu32(abcd, e, 0);
    case 1:
      return _mm_sha1rnds4_epu32(abcd, e, 1);
    case 2:
      return _mm_sha1rnds4_epu32(abcd, e, 2);
    default:
      return _mm_sha1rnds4_epu32(abcd, e, 3);
  }
}

}  // namespace

bool has_sha_instructions() {
  unsigned a, b, c, d;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0) return false;
  const bool ssse3 = (c & (1u << 9)) != 0;
  const bool sse41 = (c & (1u << 19)) != 0;
  if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) return false;
  return ssse3 && sse41 && (b & (1u << 29)) != 0;
}

VESKA_SHA_TARGET void sha1_blocks(std::uint32_t* state,
                                  const unsigned char* blocks,
                                  std::size_t count) {
  // The words of a block in the order the instructions take them.
  const __m128i reverse =
      _mm_set_epi64x(0x0001020304050607LL, 0x08090A0B0C0D0E0FLL);
  // The state stays in registers from block to block.
  __m128i abcd =
      _mm_shuffle_epi32(load(reinterpret_cast<unsigned char*>(state)), 0x1B);
  __m128i e0 = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);
  for (; count > 0; --count, blocks += 64) {
    const __m128i e_start = e0;
    const __m128i abcd_start = abcd;
    __m128i w[4];
    __m128i e = e_start;
    __m128i e_next = abcd;  // ABCD before the last four rounds
    // Twenty groups of four rounds; the message words of later groups are
    // made three, two and one groups ahead.
    // Unrolled, the ring of four words stays in registers and each group's
    // choices are made at compile time.
#pragma GCC unroll 20
    for (std::size_t g = 0; g < 20; ++g) {
      if (g < 4) w[g] = _mm_shuffle_epi8(load(blocks + 16 * g), reverse);
      if (g == 0) {
        e = _mm_add_epi32(e_start, w[0]);
      } else {
        e = _mm_sha1nexte_epu32(e_next, w[g % 4]);
      }
      e_next = abcd;
      if (g >= 3 && g <= 18) {
        w[(g + 1) % 4] = _mm_sha1msg2_epu32(w[(g + 1) % 4], w[g % 4]);
      }
      abcd = rounds4(abcd, e, g / 5);
      if (g >= 1 && g <= 16) {
        w[(g + 3) % 4] = _mm_sha1msg1_epu32(w[(g + 3) % 4], w[g % 4]);
      }
      if (g >= 2 && g <= 17) {
        w[(g + 2) % 4] = _mm_xor_si128(w[(g + 2) % 4], w[g % 4]);
      }
    }
    e0 = _mm_sha1nexte_epu32(e_next, e_start);
    abcd = _mm_add_epi32(abcd, abcd_start);
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state),
                   _mm_shuffle_epi32(abcd, 0x1B));
  state[4] = static_cast<std::uint32_t>(_mm_extract_epi32(e0, 3));
}

VESKA_SHA_TARGET void sha256_blocks(std::uint32_t* state,
                                    const unsigned char* blocks,
                                    std::size_t count) {
  const __m128i swap =
      _mm_set_epi64x(0x0C0D0E0F08090A0BLL, 0x0405060700010203LL);
  // The state as the instructions hold it, ABEF and CDGH, in registers
  // from block to block.
  __m128i tmp =
      _mm_shuffle_epi32(load(reinterpret_cast<unsigned char*>(state)), 0xB1);
  __m128i state1 = _mm_shuffle_epi32(
      load(reinterpret_cast<unsigned char*>(state + 4)), 0x1B);
  __m128i state0 = _mm_alignr_epi8(tmp, state1, 8);
  state1 = _mm_blend_epi16(state1, tmp, 0xF0);
  for (; count > 0; --count, blocks += 64) {
    const __m128i abef_start = state0;
    const __m128i cdgh_start = state1;
    __m128i w[4];
#pragma GCC unroll 16
    for (std::size_t i = 0; i < 16; ++i) {
      if (i < 4) {
        w[i] = _mm_shuffle_epi8(load(blocks + 16 * i), swap);
      } else {
        __m128i m = _mm_sha256msg1_epu32(w[i % 4], w[(i + 1) % 4]);
        m = _mm_add_epi32(m,
                          _mm_alignr_epi8(w[(i + 3) % 4], w[(i + 2) % 4], 4));
        w[i % 4] = _mm_sha256msg2_epu32(m, w[(i + 3) % 4]);
      }
      __m128i msg = _mm_add_epi32(
          w[i % 4],
          _mm_load_si128(reinterpret_cast<const __m128i*>(kRounds + 4 * i)));
      state1 = _mm_sha256rnds2_epu32(state1, state0, msg);
      msg = _mm_shuffle_epi32(msg, 0x0E);
      state0 = _mm_sha256rnds2_epu32(state0, state1, msg);
    }
    state0 = _mm_add_epi32(state0, abef_start);
    state1 = _mm_add_epi32(state1, cdgh_start);
  }
  tmp = _mm_shuffle_epi32(state0, 0x1B);
  state1 = _mm_shuffle_epi32(state1, 0xB1);
  state0 = _mm_blend_epi16(tmp, state1, 0xF0);
  state1 = _mm_alignr_epi8(state1, tmp, 8);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state), state0);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), state1);
}

#else

bool has_sha_instructions() { return false; }
void sha1_blocks(std::uint32_t*, const unsigned char*, std::size_t) {}
void sha256_blocks(std::uint32_t*, const unsigned char*, std::size_t) {}

#endif

}  // namespace veska::archive::x86
