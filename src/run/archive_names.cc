// Checking the archive's file names against the run's other files.
#include "run/archive_names.h"

#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

#include "run/settings.h"

namespace veska::run {
namespace {

namespace fs = std::filesystem;

struct Named {
  std::string_view key;
  std::string path;
};

// The path with its links followed as far as they lead; a missing tail as
// written, so that a file not made yet compares too.
std::string followed(const std::string& path) {
  std::error_code ec;
  fs::path resolved = fs::weakly_canonical(fs::path(path), ec);
  return ec ? path : resolved.lexically_normal().string();
}

bool same_file(const std::string& a, const std::string& b) {
  std::error_code ec;
  if (fs::equivalent(a, b, ec) && !ec) return true;
  return followed(a) == followed(b);
}

// Whether `path`, its links followed, lies below `folder` (followed too).
// By parts, not by spelling: on Windows a path may come with either
// separator and with its drive.
bool lies_in(const std::string& path, const fs::path& folder) {
  const fs::path relative = fs::path(followed(path)).lexically_relative(folder);
  return !relative.empty() && *relative.begin() != "..";
}

bool is_char_device(const std::string& path) {
  std::error_code ec;
  return fs::is_character_file(path, ec) && !ec;
}

}  // namespace

Status check_archive_names(const Settings& settings,
                           const std::string& ini_path,
                           const std::string& index_path, std::string& hint) {
  std::vector<Named> others = {{"veska.ini", ini_path},
                               {"the cache index", index_path}};
  if (!settings.report.empty()) others.push_back({"REPORT", settings.report});
  if (settings.bookmark_mode()) {
    others.push_back({"BMLIST", settings.bmlist});
    others.push_back({"BMDIR", settings.bmdir});
  }
  const fs::path logdir(followed(settings.logdir));
  const Named archives[] = {{"WARC", settings.warc}, {"WACZ", settings.wacz}};
  for (const Named& archive : archives) {
    if (archive.path.empty() || is_char_device(archive.path)) continue;
    for (const Named& other : others) {
      if (!other.path.empty() && same_file(archive.path, other.path)) {
        hint = std::string(archive.key) + " names " + std::string(other.key) +
               " " + other.path + ": choose another file";
        return Status::fatal(FatalCode::kOpenFile, 0);
      }
    }
    if (lies_in(archive.path, logdir)) {
      hint = std::string(archive.key) + " lies in LOGDIR " + settings.logdir +
             ": choose another file";
      return Status::fatal(FatalCode::kOpenFile, 0);
    }
    // WACZ is checked against WARC too.
    others.push_back(archive);
  }
  return Status::done();
}

}  // namespace veska::run
