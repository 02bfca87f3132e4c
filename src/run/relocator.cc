// Finding moved cached files by name.
#include "run/relocator.h"

#include <string_view>

#include "platform/fs.h"

namespace veska::run {
namespace {

std::string fold(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) {
    auto u = static_cast<unsigned char>(c);
    if (u >= 'a' && u <= 'z') c = static_cast<char>(u - 0x20);
  }
  return folded;
}

std::string_view last_part(std::string_view path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

Relocator::Relocator(std::string cachedir) : cachedir_(std::move(cachedir)) {
  std::vector<std::string> names;
  if (!platform::list_files(cachedir_, names)) return;
  for (std::string& name : names) {
    by_name_[fold(name)].push_back(std::move(name));
  }
}

bool Relocator::find(std::string& path) const {
  auto it = by_name_.find(fold(last_part(path)));
  if (it == by_name_.end() || it->second.size() != 1) return false;
  path = cachedir_ + "/" + it->second.front();
  return true;
}

}  // namespace veska::run
