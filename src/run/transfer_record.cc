// Record transfer: from a cache record to a file below LOGDIR.
#include "run/transfer_record.h"

#include <cstdio>
#include <string_view>

#include "bookmark/hostlist.h"
#include "naming/map_url.h"
#include "platform/fs.h"
#include "run/fatal.h"
#include "run/report.h"
#include "run/run_context.h"
#include "transfer/convert_page.h"
#include "transfer/copy_file.h"

namespace veska::run {
namespace {

void print(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
}

void print_bracketed(std::string_view before, std::string_view text,
                     std::string_view after) {
  print(before);
  print(text);
  print(after);
}

// True when the record's path, resolved lexically (".." takes back one
// level), would at some point leave LOGDIR. The index is outside input and
// ".." survives the name mapping, so this is what keeps the tree confined.
bool climbs_above_logdir(const naming::MappedUrl& mapped) {
  int depth = 0;
  for (int k = 1; k <= mapped.last_component; ++k) {
    const std::string& slot =
        mapped.component_table[static_cast<std::size_t>(k)];
    if (slot == "..") {
      if (--depth < 0) return true;
    } else if (!slot.empty()) {
      ++depth;
    }
  }
  return false;
}

// Makes the folders of slots 1 to last - 1 below LOGDIR, from the top down,
// and returns the deepest one. LOGDIR itself is never made.
std::string make_directories(RunContext& context) {
  const naming::MappedUrl& mapped = context.mapped;
  std::string dir = context.settings.logdir;
  const std::size_t below = dir.size();
  for (int k = 1; k < mapped.last_component; ++k) {
    dir += '/';
    dir += mapped.component_table[static_cast<std::size_t>(k)];
    const std::string_view relative = std::string_view(dir).substr(below);
    if (context.known_dirs.contains(relative)) continue;
    if (platform::make_dir(dir) == platform::DirResult::kFailed) {
      int error_number = errno;
      print_bracketed("[ ", dir, " ] ");
      fatal_error(2, context.hostlist, error_number);
    }
    if (context.known_dirs.size() >= kKnownDirsLimit) {
      context.known_dirs.clear();
    }
    context.known_dirs.emplace(relative);
  }
  return dir;
}

bool ends_with_htm(std::string_view name) {
  return name.size() >= 4 && name.substr(name.size() - 4) == ".HTM";
}

}  // namespace

void transfer_record(cache_record& record, RunContext& context) {
  const Settings& settings = context.settings;
  if (!record.complete) {
    // Empty lines and the remainders of over-long lines carry no record.
    if (context.report != nullptr) {
      context.report->skip(record.line_number, record.url,
                           "fewer than five fields");
    }
    return;
  }
  slash_path(record.cached_path);
  naming::MappedUrl& mapped = context.mapped;
  naming::map_url(record.url, settings.seppos, settings.dirlink, mapped);

  std::string entry;
  if (context.hostlist != nullptr) {
    entry = bookmark::make_hostlist_entry(mapped, settings.lstmode,
                                          context.file_url_prefix);
  }
  if (mapped.last_component < 0) {
    print_bracketed("Not transferred [ ", record.url,
                    " ]: the URL names no file\n");
    if (context.report != nullptr) {
      context.report->skip(record.line_number, record.url,
                           "the URL names no file");
    }
    return;
  }
  if (climbs_above_logdir(mapped)) {
    print_bracketed("Not transferred [ ", record.url,
                    " ]: its path climbs above LOGDIR\n");
    if (context.report != nullptr) {
      context.report->skip(record.line_number, record.url,
                           "its path climbs above LOGDIR");
    }
    return;
  }
  context.page_host =
      mapped.last_component >= 1 ? mapped.component_table[1] : std::string();

  std::string output = make_directories(context);
  const std::string& name =
      mapped.component_table[static_cast<std::size_t>(mapped.last_component)];
  output += '/';
  output += name;
  // A page that has no host slot gives no meaningful hostlist entry.
  bool has_entry = mapped.last_component >= 1;

  std::string source = record.cached_path;
  bool relocated = false;
  if (context.relocator != nullptr && !platform::exists(source)) {
    relocated = context.relocator->find(source);
  }

  const bool is_page = ends_with_htm(name);
  Status status;
  std::vector<transfer::LocalLink> links;
  if (is_page) {
    transfer::PageContext page;
    page.file_url_prefix = context.file_url_prefix;
    page.page_host = context.page_host;
    page.link_chg = settings.linkchg;
    page.sep_pos = settings.seppos;
    page.dir_link = settings.dirlink;
    page.page_below_url = mapped.index_below_name;
    if (context.report != nullptr) page.rewritten_links = &links;
    status = transfer::convert_page(source, output, page);
  } else {
    status = transfer::copy_file(source, output);
  }
  if (status.is_fatal()) {
    fatal_error(status.code, context.hostlist, status.error_number);
  }
  if (status.code == 1) {
    print_bracketed("Can't open file for [ ", output, " ]\n");
  } else if (settings.prtflug == 1) {
    if (relocated) {
      print_bracketed("Found    [ ", record.cached_path, " ]\n");
      print_bracketed("   as    [ ", source, " ]\n");
    }
    print_bracketed(is_page ? "Convert  [ " : "Copy     [ ", source, " ]\n");
    print_bracketed("   to    [ ", output, " ]\n");
  }
  if (context.report != nullptr) {
    context.report->transferred(record, output, is_page, status.code, links);
  }
  if (is_page && context.hostlist != nullptr && has_entry) {
    context.hostlist->add_hostlist_entry(entry);
  }
}

}  // namespace veska::run

namespace veska::run {

void finish_report(RunContext& context) {
  if (context.report == nullptr) return;
  Status written = context.report->write(context.settings.report);
  if (written.is_fatal()) {
    fatal_error(written.code, context.hostlist, written.error_number);
  }
}

}  // namespace veska::run
