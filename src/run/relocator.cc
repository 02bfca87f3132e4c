// Finding moved cached files by name.
#include "run/relocator.h"

#include <string_view>

#include "naming/ascii.h"
#include "platform/fs.h"

namespace veska::run {
namespace {

std::string_view last_part(std::string_view path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

Relocator::Relocator(std::string cachedir) : cachedir_(std::move(cachedir)) {
  std::vector<std::string> names;
  // When the folder cannot be listed the map stays empty, and find() then returns false for
  // whatever it is asked.
  if (!platform::list_files(cachedir_, names)) return;
  for (std::string& name : names) {
    by_name_[naming::ascii_upper(name)].push_back(std::move(name));
  }
}

bool Relocator::find(std::string& path) const {
  auto it = by_name_.find(naming::ascii_upper(last_part(path)));
  // Names that differ only in case share a key: A.GIF and a.gif make two entries, and neither is
  // chosen.
  if (it == by_name_.end() || it->second.size() != 1) return false;
  path = cachedir_ + "/" + it->second.front();
  return true;
}

}  // namespace veska::run
