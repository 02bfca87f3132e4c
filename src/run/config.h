// Reading veska.ini into the settings.
#ifndef VESKA_RUN_CONFIG_H_
#define VESKA_RUN_CONFIG_H_

#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_text.h"
#include "run/settings.h"

namespace veska::run {

// What one line of veska.ini holds: nothing (a comment), or a key and value.
struct ConfigLine {
  bool is_key_line = false;
  std::string_view key;
  std::string_view value;
};

// Splits one piece of a line, as read (its newline included when it has
// one). Only a space ends a key, so a tab or the newline of a bare key belong
// to it; the value runs from after the spaces to the next space or newline.
ConfigLine split_config_line(std::string_view line);

// The unknown key a veska.ini stopped at, as split_config_line gives it, and
// the value of its line.
struct BadKey {
  std::string key;
  std::string value;
};

// Applies every key line of `in` to `settings`, in order, so the last one
// wins. A UTF-8 byte order mark at the very start is skipped. Stops at the
// first unknown key, returning false with it in `bad`; the lines before it
// stay applied. `seen`, when given, gets every key met, in order.
bool apply_config(platform::TextReader& in, Settings& settings, BadKey& bad,
                  std::vector<const ConfigKey*>* seen = nullptr);

}  // namespace veska::run
#endif  // VESKA_RUN_CONFIG_H_
