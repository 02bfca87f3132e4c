// The clock, through the C library on every system.
#include "platform/clock.h"

#include <ctime>

namespace veska::platform {

std::int64_t now_seconds() {
  return static_cast<std::int64_t>(std::time(nullptr));
}

std::optional<std::int64_t> local_time_seconds(int year, int month, int day,
                                               int hour, int minute,
                                               int second) {
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 ||
      minute < 0 || minute > 59 || second < 0 || second > 60) {
    return std::nullopt;
  }
  std::tm tm{};
  tm.tm_year = year - 1900;
  tm.tm_mon = month - 1;
  tm.tm_mday = day;
  tm.tm_hour = hour;
  tm.tm_min = minute;
  tm.tm_sec = second;
  tm.tm_isdst = -1;  // the zone's rule for that day decides
  const std::time_t t = std::mktime(&tm);
  if (t == static_cast<std::time_t>(-1)) return std::nullopt;
  return static_cast<std::int64_t>(t);
}

}  // namespace veska::platform
