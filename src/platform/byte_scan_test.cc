// The vector scan against the plain loop, over every length and place of a
// hit around the sixteen-byte steps.
#include "platform/byte_scan.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

namespace veska::platform {
namespace {

// Each text is its own heap block of exactly `length` bytes, so that a read
// past the end is caught by the sanitizer build; the byte just past `end`
// inside the block would be a hit if it were read.
template <unsigned char... kBytes>
void check_all_places(unsigned char hit, unsigned char filler) {
  for (std::size_t length = 0; length <= 50; ++length) {
    for (std::size_t place = 0; place <= length; ++place) {  // length: none
      std::vector<unsigned char> text(length + 1, filler);
      text[length] = hit;  // outside [begin, end)
      if (place < length) text[place] = hit;
      const unsigned char* begin = text.data();
      const unsigned char* end = begin + length;
      const unsigned char* found = find_any<kBytes...>(begin, end);
      ASSERT_EQ(found, find_any_plain<kBytes...>(begin, end))
          << "length " << length << " place " << place;
      ASSERT_EQ(found - begin, static_cast<std::ptrdiff_t>(place))
          << "length " << length << " hit " << int{hit};
    }
  }
}

TEST(FindAny, FindsTheFirstHitAtEveryPlace) {
  check_all_places<'"', '>'>('"', 'a');
  check_all_places<'"', '>'>('>', '#');  // the bytes beside the hits
  check_all_places<'"', '>'>('"', '=');
  check_all_places<'%', '#', '?'>('?', '/');
  check_all_places<'%', '#', '?'>('#', 0x00);
  // A byte above 0x7F is compared as the unsigned byte it is.
  check_all_places<0xFF, 0x80>(0x80, 0x7F);
  check_all_places<0xFF, 0x80>(0xFF, 0xFE);
}

TEST(FindAny, TakesTheEarliestOfSeveralHits) {
  std::vector<unsigned char> text(40, 'x');
  text[21] = '>';
  text[18] = '"';
  const unsigned char* begin = text.data();
  const unsigned char* end = begin + text.size();
  const unsigned char* either = find_any<'"', '>'>(begin, end);
  const unsigned char* angle = find_any<'>'>(begin, end);
  EXPECT_EQ(either - begin, 18);
  EXPECT_EQ(angle - begin, 21);
}

}  // namespace
}  // namespace veska::platform
