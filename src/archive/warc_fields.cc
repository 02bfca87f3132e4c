// Header field values of the WARC records.
#include "archive/warc_fields.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include "archive/digest.h"
#include "platform/coding.h"

namespace veska::archive {
namespace {

// Builds the text of WARC header values. Both date forms go through civil, which splits a count of
// seconds into calendar fields, so they agree on range and rounding. name_uuid hashes a name into
// a repeatable ID, while printable_url and field_text filter byte by byte, the first escaping what
// the second drops.
struct Civil {
  std::int64_t year;
  unsigned month, day, hour, minute, second;
};

// The proleptic Gregorian date of `seconds` (H. Hinnant's civil_from_days).
Civil civil(std::int64_t seconds) {
  constexpr std::int64_t kLast = 253402300799;  // 9999-12-31T23:59:59Z
  // Without the lower bound, division would round negative seconds toward zero and give a negative
  // time of day; the upper one keeps the year at four digits.
  seconds = std::clamp<std::int64_t>(seconds, 0, kLast);
  const std::int64_t days = seconds / 86400;
  const std::int64_t rest = seconds % 86400;
  // Days are counted from 0000-03-01, so a leap day is the last day of its year. For 951782400,
  // days is 11016 and z 730484, giving era 4, doe 146096, yoe 399, doy 365 and mp 11: 2000-02-29.
  const std::int64_t z = days + 719468;
  const std::int64_t era = z / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe =
      (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  Civil c;
  c.day = static_cast<unsigned>(doy - (153 * mp + 2) / 5 + 1);
  c.month = static_cast<unsigned>(mp < 10 ? mp + 3 : mp - 9);
  c.year = yoe + era * 400 + (c.month <= 2 ? 1 : 0);
  c.hour = static_cast<unsigned>(rest / 3600);
  c.minute = static_cast<unsigned>(rest / 60 % 60);
  c.second = static_cast<unsigned>(rest % 60);
  return c;
}

}  // namespace

std::string iso_date(std::int64_t seconds) {
  const Civil c = civil(seconds);
  char text[32];
  std::snprintf(text, sizeof text, "%04lld-%02u-%02uT%02u:%02u:%02uZ",
                static_cast<long long>(c.year), c.month, c.day, c.hour,
                c.minute, c.second);
  return text;
}

std::string cdx_timestamp(std::int64_t seconds) {
  const Civil c = civil(seconds);
  char text[32];
  std::snprintf(text, sizeof text, "%04lld%02u%02u%02u%02u%02u",
                static_cast<long long>(c.year), c.month, c.day, c.hour,
                c.minute, c.second);
  return text;
}

std::string name_uuid(std::string_view name) {
  // 6ba7b811-9dad-11d1-80b4-00c04fd430c8, the URL namespace.
  static constexpr unsigned char kUrlNamespace[16] = {
      0x6B, 0xA7, 0xB8, 0x11, 0x9D, 0xAD, 0x11, 0xD1,
      0x80, 0xB4, 0x00, 0xC0, 0x4F, 0xD4, 0x30, 0xC8};
  Sha1 sha1;
  sha1.update(kUrlNamespace, sizeof kUrlNamespace);
  sha1.update(name);
  Sha1::Digest d = sha1.finish();
  // These bytes begin the third and fourth groups of the text: the first becomes 5x, the second
  // starts with 8, 9, a or b. Only 16 of the digest's 20 bytes are used.
  d[6] = static_cast<unsigned char>((d[6] & 0x0F) | 0x50);
  d[8] = static_cast<unsigned char>((d[8] & 0x3F) | 0x80);
  const std::string hex = hex_lower(d.data(), 16);
  return hex.substr(0, 8) + '-' + hex.substr(8, 4) + '-' + hex.substr(12, 4) +
         '-' + hex.substr(16, 4) + '-' + hex.substr(20, 12);
}

std::string printable_url(std::string_view url) {
  std::string out;
  out.reserve(url.size());
  for (char ch : url) {
    const auto c = static_cast<unsigned char>(ch);
    // A percent sign passes as it is, so an existing %20 does not become %2520.
    if (c > 0x20 && c < 0x7F) {
      out += ch;
    } else {
      platform::append_percent(out, c);
    }
  }
  return out;
}

std::string field_text(std::string_view text) {
  std::string out;
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    // Space is kept here, unlike in printable_url; tabs go with the other controls.
    if (c >= 0x20 && c < 0x7F) out += ch;
  }
  return out;
}

}  // namespace veska::archive
