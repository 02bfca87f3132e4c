// Start-up: the banner, the command line, veska.ini and the walk.
#include "run/run.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_text.h"
#include "platform/fs.h"
#include "platform/signals.h"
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

constexpr std::size_t kHelpWidth = 80;
constexpr std::size_t kMeaningIndent = 14;

// Appends `text` in lines of at most kHelpWidth columns, each indented by
// kMeaningIndent; a word longer than a line gets a line of its own.
void append_wrapped(std::string& out, std::string_view text) {
  std::size_t column = 0;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find(' '), text.size());
    const std::string_view word = text.substr(0, end);
    text.remove_prefix(std::min(end + 1, text.size()));
    if (column > 0 && column + 1 + word.size() > kHelpWidth) {
      out += '\n';
      column = 0;
    }
    if (column == 0) {
      out.append(kMeaningIndent, ' ');
      column = kMeaningIndent;
    } else {
      out += ' ';
      ++column;
    }
    out.append(word);
    column += word.size();
  }
  out += '\n';
}

void print_help() {
  print_usage();
  print(
      "\nThe argument is the folder that holds veska.ini, with its trailing\n"
      "separator. veska.ini holds lines of KEY VALUE:\n\n");
  for (const ConfigKey& key : config_keys) {
    std::string line = "  ";
    line.append(key.name);
    line.resize(std::max(kMeaningIndent, line.size() + 1), ' ');
    line.append("default ");
    line.append(default_text(key));
    line += '\n';
    append_wrapped(line, key.meaning);
    print(line);
  }
  print(
      "\nExit status: 0 when the run is done, 1 after an error, 2 after the "
      "usage text,\n"
      "128 + N when signal N stopped it (130 for Ctrl-C; 1 on Windows).\n"
      "On standard error, lines that begin with \"veska: \" follow the run's "
      "own lines:\n"
      "a summary (on a terminal or with REPORT) and what to do next.\n");
}

// --help and -h; where the separator is a backslash (Windows) also "/?",
// which every command there answers with its usage.
bool asks_for_help(std::string_view argument) {
  return argument == "--help" || argument == "-h" ||
         (argument == "/?" && platform::kSeparator == "\\");
}

// Fills `settings` from the veska.ini in the folder `arguments[0]` and
// returns its path; the run ends when it cannot be opened or read, or at a
// key that is not supported.
std::string read_config(std::span<const char* const> arguments,
                        Settings& settings) {
  const std::string_view argument = arguments.front();
  std::string path(argument);
  path += "veska.ini";
  slash_path(path);
  platform::TextReader in;
  if (!in.open(path)) {
    const int error_number = errno;
    std::string hint = separator_hint(argument);
    if (hint.empty()) hint = file_argument_hint(argument);
    if (hint.empty()) hint = option_hint(argument);
    const std::string hints[] = {hint, extra_arguments_hint(arguments)};
    fatal_error(FatalCode::kIniOpen, error_number, nullptr, hints);
  }
  // Opened without blocking: a FIFO or a device is told, never read.
  if (platform::FileInfo info;
      in.info(info) && !info.is_regular && !info.is_folder) {
    const std::string hints[] = {"veska.ini " + path + " is " +
                                 std::string(platform::kind_name(info.kind)) +
                                 ", not a file"};
    fatal_error(FatalCode::kIniOpen, EINVAL, nullptr, hints);
  }
  BadKey bad;
  std::vector<const ConfigKey*> seen;
  bool ok = apply_config(in, settings, bad, &seen);
  // A file read in part (or a folder named veska.ini, which opens but cannot
  // be read) must not run on half its settings: LOGDIR might be missing.
  if (in.failed()) fatal_error(FatalCode::kIniOpen, in.error_number());
  in.close();
  if (!ok) {
    print("Don't support ");
    print(bad.key);
    print(" variable\n");
    // No system call failed: the error line says so.
    const std::string hint = key_hint(bad.key, bad.value);
    fatal_error(FatalCode::kIniKey, 0, nullptr, {&hint, 1});
  }
  // Without LOGDIR the tree would be written below "/". "LOGDIR /" (which
  // loses its one trailing "/") is the root asked for on purpose.
  const ConfigKey* logdir = find_config_key("LOGDIR");
  if (std::find(seen.begin(), seen.end(), logdir) == seen.end()) {
    print("LOGDIR is not set\n");
    fatal_error(FatalCode::kIniKey, 0);
  }
  return path;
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
  if (asks_for_help(first)) {
    print_help();
    std::fflush(stdout);
    return kExitDone;
  }
  if (first == "--version" || first == "-V") {
    print("veska " VESKA_VERSION "\n");
    std::fflush(stdout);
    return kExitDone;
  }
  const char* const* given = argv + 1;
  const std::span<const char* const> arguments(
      given, static_cast<std::size_t>(argc - 1));
  // From here a stop signal is heard by the run, which ends at a point of
  // its choosing. Without the handlers a signal ends the process as it
  // always did, and the files stay complete all the same.
  static_cast<void>(platform::install_stop_handlers());
  Settings settings;
  const std::string ini_path = read_config(arguments, settings);
  const std::string file_url_prefix =
      make_file_url_prefix(settings.logdir, platform::current_dir());

  // Taken from the disk as the user left it, before the walk writes to it;
  // told after the run's own lines, however the run ends.
  std::vector<std::string> hints = {extra_arguments_hint(arguments)};
  for (std::string& hint : settings_hints(settings, ini_path)) {
    hints.push_back(std::move(hint));
  }
  Services services;
  if (settings.bookmark_mode()) services.hostlist.emplace();
  if (!settings.report.empty()) {
    services.report.emplace(settings.logdir, settings.report);
  }
  if (settings.relocate_mode()) services.relocator.emplace(settings.cachedir);
  services.ini_path = ini_path;
  WalkLines lines;
  const Status walked =
      walk_cache_index(settings, file_url_prefix, services, lines);
  // The summary first, then what to do next: the walk's hints, then those
  // on the settings.
  lines.hints.insert(lines.hints.begin(), lines.summary);
  lines.hints.insert(lines.hints.end(), hints.begin(), hints.end());
  hints = std::move(lines.hints);
  if (walked.is_stopped()) {
    // The report's scratch files go; nothing more reaches stdout.
    services.report.reset();
    std::fflush(stdout);
    const int signal = platform::stop_signal();
    print_hint("stopped by signal " + platform::signal_name(signal) +
               ": the records after " + std::to_string(lines.records_done) +
               " were not transferred; nothing half-written was left");
    for (const std::string& hint : hints) {
      if (!hint.empty()) print_hint(hint);
    }
    return platform::stop_exit_status(signal);
  }
  if (walked.is_fatal()) {
    // The report's scratch files go before the run exits.
    services.report.reset();
    fatal_error(walked, services.hostlist ? &*services.hostlist : nullptr,
                hints);
  }
  if (std::fflush(stdout) != 0) return 1;
  for (const std::string& hint : hints) {
    if (!hint.empty()) print_hint(hint);
  }
  return kExitDone;
}

}  // namespace veska::run
