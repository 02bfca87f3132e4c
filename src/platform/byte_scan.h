// The search for the next of a few given bytes in a run, sixteen bytes at a
// time where SSE2 is there: the page converter's scans over values and link
// texts, where a byte-by-byte loop is most of the work.
#ifndef VESKA_PLATFORM_BYTE_SCAN_H_
#define VESKA_PLATFORM_BYTE_SCAN_H_

#include <bit>
#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace veska::platform {

// The first byte of [p, end) equal to one of `kBytes`, or `end`. The plain
// loop; find_any gives the same answer, and is tested against it.
template <unsigned char... kBytes>
const unsigned char* find_any_plain(const unsigned char* p,
                                    const unsigned char* end) {
  while (p != end && ((*p != kBytes) && ...)) ++p;
  return p;
}

// The same, a vector of sixteen bytes at a time; never reads outside
// [p, end).
template <unsigned char... kBytes>
const unsigned char* find_any(const unsigned char* p,
                              const unsigned char* end) {
#if defined(__SSE2__)
  while (end - p >= 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i hits = _mm_setzero_si128();
    ((hits = _mm_or_si128(
          hits,
          _mm_cmpeq_epi8(chunk, _mm_set1_epi8(static_cast<char>(kBytes))))),
     ...);
    const auto mask = static_cast<unsigned>(_mm_movemask_epi8(hits));
    if (mask != 0) return p + std::countr_zero(mask);
    p += 16;
  }
#endif
  return find_any_plain<kBytes...>(p, end);
}

}  // namespace veska::platform
#endif  // VESKA_PLATFORM_BYTE_SCAN_H_
