// Start-up: the banner, the command line, veska.ini and the walk.
#include "run/run.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_text.h"
#include "platform/fs.h"
#include "platform/system.h"
#include "run/config.h"
#include "run/fatal.h"
#include "run/hints.h"
#include "run/services.h"
#include "run/settings.h"
#include "run/walk.h"

namespace veska::run {
namespace {

void print(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
}

void print_banner() {
  print(
      "VESKA. Make Local WWW with cache files of Netscape.\n"
      "Version 1.3  24 October 1995\n"
      "Free software for ");
  print(platform::kSystemName);
  print("; it comes with no warranty.\n\n");
}

void print_usage() {
  print(
      "Usage  : VESKA path_for_inifile\n"
      "Example: VESKA d:\\netscape\\\n"
      "         veska ~/netscape/\n");
}

void print_help() {
  print_usage();
  print(
      "\nThe argument is the folder that holds veska.ini, with its trailing\n"
      "separator. veska.ini holds lines of KEY VALUE:\n\n");
  for (const ConfigKey& key : config_keys) {
    std::string line = "  ";
    line.append(key.name);
    line.resize(std::max<std::size_t>(12, line.size() + 1), ' ');
    line.append("default ");
    line.append(default_text(key));
    line += "\n              ";
    line.append(key.meaning);
    line += '\n';
    print(line);
  }
  print(
      "\nExit status: 0 when the run is done, 1 after an error, 2 after the "
      "usage text.\n");
}

// Fills `settings` from the veska.ini in the folder `argument`; the run ends
// when it cannot be opened or read, or at a key that is not supported.
void read_config(const char* argument, Settings& settings, std::string& path) {
  path = argument;
  path += "veska.ini";
  slash_path(path);
  platform::TextReader in;
  if (!in.open(path)) {
    const int error_number = errno;
    fatal_error(FatalCode::kIniOpen, error_number, nullptr,
                separator_hint(argument));
  }
  // Opened without blocking: a FIFO or a device is told, never read.
  if (platform::FileInfo info;
      in.info(info) && !info.is_regular && !info.is_folder) {
    fatal_error(FatalCode::kIniOpen, EINVAL, nullptr,
                "veska.ini " + path + " is " +
                    std::string(platform::kind_name(info.kind)) +
                    ", not a file");
  }
  std::string bad_key;
  std::vector<const ConfigKey*> seen;
  bool ok = apply_config(in, settings, bad_key, &seen);
  // A file read in part (or a folder named veska.ini, which opens but cannot
  // be read) must not run on half its settings: LOGDIR might be missing.
  if (in.failed()) fatal_error(FatalCode::kIniOpen, in.error_number());
  in.close();
  if (!ok) {
    print("Don't support ");
    print(bad_key);
    print(" variable\n");
    // No system call failed: the error line says so.
    fatal_error(FatalCode::kIniKey, 0, nullptr, key_hint(bad_key));
  }
  // Without LOGDIR the tree would be written below "/". "LOGDIR /" (which
  // loses its one trailing "/") is the root asked for on purpose.
  const ConfigKey* logdir = find_config_key("LOGDIR");
  if (std::find(seen.begin(), seen.end(), logdir) == seen.end()) {
    print("LOGDIR is not set\n");
    fatal_error(FatalCode::kIniKey, 0);
  }
}

}  // namespace

int run(int argc, char** argv) {
  print_banner();
  if (argc < 2) {
    print_usage();
    std::fflush(stdout);
    return kExitUsage;
  }
  std::string_view first = argv[1];
  if (first == "--help" || first == "-h") {
    print_help();
    std::fflush(stdout);
    return kExitDone;
  }
  if (first == "--version" || first == "-V") {
    print("veska " VESKA_VERSION "\n");
    std::fflush(stdout);
    return kExitDone;
  }
  Settings settings;
  std::string ini_path;
  read_config(argv[1], settings, ini_path);
  const std::string file_url_prefix =
      make_file_url_prefix(settings.logdir, platform::current_dir());

  if (std::string hint = bookmark_hint(settings); !hint.empty()) {
    std::fflush(stdout);
    print_hint(hint);
  }
  Services services;
  if (settings.bookmark_mode()) services.hostlist.emplace();
  if (!settings.report.empty()) services.report.emplace(settings.logdir);
  if (settings.relocate_mode()) services.relocator.emplace(settings.cachedir);
  services.ini_path = ini_path;
  if (Status walked = walk_cache_index(settings, file_url_prefix, services);
      walked.is_fatal()) {
    fatal_error(walked.code(), walked.error_number(),
                services.hostlist ? &*services.hostlist : nullptr,
                services.fatal_hint);
  }
  if (std::fflush(stdout) != 0) return 1;
  return kExitDone;
}

}  // namespace veska::run
