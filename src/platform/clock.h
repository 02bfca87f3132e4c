// The time of day as the run needs it: now, and a local date and time of
// the cache index turned into seconds since 1970.
#ifndef VESKA_PLATFORM_CLOCK_H_
#define VESKA_PLATFORM_CLOCK_H_

#include <cstdint>
#include <optional>

namespace veska::platform {

// Seconds since 1970, UTC.
std::int64_t now_seconds();

// The local time `year`-`month`-`day` `hour`:`minute`:`second` (month
// 1-12) in seconds since 1970, UTC, as this machine's time zone reads it;
// nullopt when it names no time.
std::optional<std::int64_t> local_time_seconds(int year, int month, int day,
                                               int hour, int minute,
                                               int second);

}  // namespace veska::platform
#endif  // VESKA_PLATFORM_CLOCK_H_
