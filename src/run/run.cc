// Start-up: the banner, the command line, veska.ini and the walk.
#include "run/run.h"

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "bookmark/hostlist.h"
#include "platform/dos_text.h"
#include "platform/fs.h"
#include "run/config.h"
#include "run/fatal.h"
#include "run/report.h"
#include "run/run_context.h"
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
      "Free software for Linux; it comes with no warranty.\n"
      "\n");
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
    line.append(key.default_text);
    line += "\n              ";
    line.append(key.meaning);
    line += '\n';
    print(line);
  }
  print(
      "\nExit status: 0 when the run is done, 1 after an error, 2 after the "
      "usage text.\n");
}

// Fills `settings` from the veska.ini in the folder `argument`; fatal 7 when
// it cannot be opened, 8 at a key that is not supported.
void read_config(const char* argument, Settings& settings) {
  std::string path = argument;
  path += "veska.ini";
  slash_path(path);
  platform::TextReader in;
  if (!in.open(path)) fatal_error(7);
  std::string bad_key;
  bool ok = apply_config(in, settings, bad_key);
  // A file read in part (or a folder named veska.ini, which opens but cannot
  // be read) must not run on half its settings: LOGDIR might be missing.
  if (in.failed()) fatal_error(7, nullptr, in.error_number());
  in.close();
  if (!ok) {
    print("Don't support ");
    print(bad_key);
    print(" variable\n");
    fatal_error(8);
  }
}

}  // namespace

int run(int argc, char** argv) {
  print_banner();
  RunContext context;
  set_colour_defaults(context.settings);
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
    print("veska 1.3.0\n");
    std::fflush(stdout);
    return kExitDone;
  }
  read_config(argv[1], context.settings);
  const Settings& settings = context.settings;
  context.file_url_prefix =
      make_file_url_prefix(settings.logdir, platform::current_dir());

  std::optional<bookmark::Hostlist> hostlist;
  if (settings.bookm == 1) {
    hostlist.emplace();
    context.hostlist = &*hostlist;
  }
  std::optional<Report> report;
  if (!settings.report.empty()) {
    report.emplace(settings.logdir);
    context.report = &*report;
  }
  std::optional<Relocator> relocator;
  if (settings.relocate == 1) {
    relocator.emplace(settings.cachedir);
    context.relocator = &*relocator;
  }
  walk_cache_index(context);
  if (std::fflush(stdout) != 0) return 1;
  return kExitDone;
}

}  // namespace veska::run
