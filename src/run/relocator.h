// The search for cached files that were moved away from the path the index
// names, by their names in the cache folder.
#ifndef VESKA_RUN_RELOCATOR_H_
#define VESKA_RUN_RELOCATOR_H_

#include <string>
#include <unordered_map>
#include <vector>

namespace veska::run {

// Finds a cached file by the last part of its name among the files of the
// cache folder, ignoring the case of a to z. The folder is read once.
class Relocator {
 public:
  explicit Relocator(std::string cachedir);
  // Replaces `path` by the one file whose name matches and returns true;
  // false, leaving `path`, when none or several match.
  bool find(std::string& path) const;

 private:
  std::string cachedir_;
  std::unordered_map<std::string, std::vector<std::string>> by_name_;
};

}  // namespace veska::run
#endif  // VESKA_RUN_RELOCATOR_H_
