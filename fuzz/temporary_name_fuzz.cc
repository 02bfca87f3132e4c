// Fuzzes temporary_owner, which reads the names of a folder's files: it
// gives a process number exactly when a plain reading finds the form
// NAME.veskaPID-N (NAME not empty, PID 1 to 10 digits of a value from 1 to
// 4294967295, N digits) at any ".veska" of the name, and then that number.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "platform/fs.h"

namespace {

using veska::fuzz::check;

VESKA_REFERENCE bool digits_only(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

VESKA_REFERENCE std::optional<unsigned long> reference_owner(
    std::string_view name) {
  const std::string_view mark = ".veska";
  for (std::size_t at = 1; at + mark.size() <= name.size(); ++at) {
    if (name.substr(at, mark.size()) != mark) continue;
    std::string_view rest = name.substr(at + mark.size());
    std::size_t dash = rest.find('-');
    if (dash == std::string_view::npos) continue;
    std::string_view owner = rest.substr(0, dash);
    if (!digits_only(owner) || owner.size() > 10 ||
        !digits_only(rest.substr(dash + 1))) {
      continue;
    }
    unsigned long long value = std::stoull(std::string(owner));
    if (value == 0 || value > 0xFFFFFFFFull) continue;
    return static_cast<unsigned long>(value);
  }
  return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  const std::string_view name(reinterpret_cast<const char*>(data), size);
  const std::optional<unsigned long> got =
      veska::platform::temporary_owner(name);
  const std::optional<unsigned long> want = reference_owner(name);
  check(got.has_value() == want.has_value(), "a temporary name is told apart",
        name);
  if (got && want) {
    check(*got == *want, "the owner is the number in the name",
          std::to_string(*got), std::to_string(*want));
  }
  return 0;
}
