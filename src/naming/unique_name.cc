// The "~N" names.
#include "naming/unique_name.h"

#include <algorithm>

namespace veska::naming {

// Hands the name back untouched while it is free; otherwise counts up from 1 and asks `taken`
// about each shortened base plus number until one is free.
std::string unique_dos_name(
    std::string_view name, const std::function<bool(std::string_view)>& taken) {
  if (!taken(name)) return std::string(name);
  // ".." and names without a base keep their whole text as the base.
  std::size_t dot = name.rfind('.');
  if (dot == 0 || dot == std::string_view::npos || name == "..") {
    dot = name.size();
  }
  const std::string_view base = name.substr(0, dot);
  const std::string_view extension = name.substr(dot);
  std::string candidate;
  for (unsigned number = 1;; ++number) {
    std::string tail = std::to_string(number);
    tail.insert(tail.begin(), '~');
    // With "~1000" three characters of the base stay. A tail of eight or more leaves none, which
    // also keeps the unsigned subtraction from wrapping.
    const std::size_t keep =
        tail.size() >= 8 ? 0 : std::min(base.size(), 8 - tail.size());
    candidate.assign(base.substr(0, keep));
    candidate += tail;
    candidate += extension;
    if (!taken(candidate)) return candidate;
  }
}

}  // namespace veska::naming
