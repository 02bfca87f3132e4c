// Start-up: the banner, the command line, veska.ini and the walk.
#include "run/run.h"

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dos_text.h"
#include "platform/fs.h"
#include "platform/system.h"
#include "run/config.h"
#include "run/fatal.h"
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
      "Example: VESKA d:\\netscape\\\n");
}

void print_help() {
  print_usage();
  print(
      "\nThe argument is the folder that holds veska.ini, with its trailing\n"
      "separator. veska.ini holds lines of KEY VALUE:\n\n");
  for (const ConfigKey& key : config_keys) {
    std::string line = "  ";
    line.append(key.name);
    line.resize(12, ' ');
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
void read_config(const char* argument, Settings& settings) {
  std::string path = argument;
  path += "veska.ini";
  slash_path(path);
  platform::TextReader in;
  if (!in.open(path)) fatal_error(FatalCode::kIniOpen, errno);
  std::string bad_key;
  bool ok = apply_config(in, settings, bad_key);
  // A file read in part (or a folder named veska.ini, which opens but cannot
  // be read) must not run on half its settings: LOGDIR might be missing.
  if (in.failed()) fatal_error(FatalCode::kIniOpen, in.error_number());
  in.close();
  if (!ok) {
    print("Don't support ");
    print(bad_key);
    print(" variable\n");
    // No system call failed: the error line says so.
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
  if (first == "--help") {
    print_help();
    std::fflush(stdout);
    return kExitDone;
  }
  if (first == "--version") {
    print("veska " VESKA_VERSION "\n");
    std::fflush(stdout);
    return kExitDone;
  }
  Settings settings;
  read_config(argv[1], settings);
  const std::string file_url_prefix =
      make_file_url_prefix(settings.logdir, platform::current_dir());

  Services services;
  if (settings.bookm == 1) services.hostlist.emplace();
  if (!settings.report.empty()) services.report.emplace(settings.logdir);
  if (settings.relocate == 1) services.relocator.emplace(settings.cachedir);
  walk_cache_index(settings, file_url_prefix, services);
  if (std::fflush(stdout) != 0) return 1;
  return kExitDone;
}

}  // namespace veska::run
