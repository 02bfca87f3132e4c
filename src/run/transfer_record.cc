// Record transfer: from a cache record to a file below LOGDIR.
#include "run/transfer_record.h"

#include <cerrno>
#include <cstdio>

#include "bookmark/hostlist.h"
#include "platform/fs.h"
#include "run/fatal.h"
#include "run/services.h"
#include "run/settings.h"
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

bool ends_with_htm(std::string_view name) {
  return name.size() >= 4 && name.substr(name.size() - 4) == ".HTM";
}

}  // namespace

RecordTransfer::RecordTransfer(const Settings& settings,
                               std::string_view file_url_prefix,
                               Services& services)
    : settings_(settings),
      file_url_prefix_(file_url_prefix),
      services_(services) {}

void RecordTransfer::transfer(cache_record& record) {
  if (services_.report) services_.report->record_read();
  if (!record.complete) {
    // Empty lines and the remainders of over-long lines carry no record.
    refuse(record, "fewer than five fields", Refusal::kSilent);
    return;
  }
  indexed_path_ = record.cached_path;
  slash_path(record.cached_path);
  OutputPlan plan;
  if (!plan_output(record, plan)) return;

  Outcome outcome;
  outcome.source = record.cached_path;
  if (services_.relocator && !platform::exists(outcome.source)) {
    outcome.relocated = services_.relocator->find(outcome.source);
  }
  transfer_file(plan, outcome);
  if (outcome.status.is_fatal()) {
    fatal_error(outcome.status, services_.hostlist_to_release());
  }
  record_result(record, plan, outcome);
}

void RecordTransfer::sync_folders() {
  for (const std::string& folder : folders_to_sync_) {
    if (!platform::sync_dir(folder)) {
      fatal_error(FatalCode::kWrite, errno, services_.hostlist_to_release());
    }
  }
  folders_to_sync_.clear();
}

bool RecordTransfer::plan_output(const cache_record& record, OutputPlan& plan) {
  naming::map_url(record.url, settings_.seppos, settings_.dirlink, mapped_);
  if (services_.hostlist) {
    plan.entry = bookmark::make_hostlist_entry(mapped_, settings_.lstmode,
                                               file_url_prefix_);
  }
  if (mapped_.last_component < 0) {
    refuse(record, "the URL names no file");
    return false;
  }
  if (climbs_above_logdir(mapped_)) {
    refuse(record, "its path climbs above LOGDIR", Refusal::kUnsafe);
    return false;
  }
  const std::string& last =
      mapped_.component_table[static_cast<std::size_t>(mapped_.last_component)];
  // Such a last part names a folder, or no file the system can make: the
  // record is refused rather than ending the run on a folder error.
  if (last.empty() || last == "..") {
    refuse(record, "the URL names a folder, not a file");
    return false;
  }
  for (int k = 1; k <= mapped_.last_component; ++k) {
    if (mapped_.component_table[static_cast<std::size_t>(k)].find('\0') !=
        std::string::npos) {
      refuse(record, "its path holds a NUL byte", Refusal::kUnsafe);
      return false;
    }
  }
  page_host_ =
      mapped_.last_component >= 1 ? mapped_.component_table[1] : std::string();
  plan.output = make_directories();
  const std::string& name =
      mapped_.component_table[static_cast<std::size_t>(mapped_.last_component)];
  plan.output += '/';
  plan.output += name;
  // A DB index may say the object is no page, whatever its name says.
  plan.is_page = ends_with_htm(name) && !record.not_html;
  return true;
}

void RecordTransfer::transfer_file(const OutputPlan& plan, Outcome& outcome) {
  bool replaced = false;
  std::vector<transfer::LocalLink>* links =
      services_.report ? &outcome.links : nullptr;
  if (plan.is_page) {
    transfer::PageContext page = page_context(links);
    page.cut_at_ctrl_z = &outcome.cut_at_ctrl_z;
    outcome.status = transfer::convert_or_copy(
        outcome.source, plan.output, page, outcome.converted, &replaced);
  } else {
    outcome.status =
        transfer::copy_file(outcome.source, plan.output, &replaced);
  }
  if (replaced) folders_to_sync_.insert(platform::folder_of(plan.output));
}

transfer::PageContext RecordTransfer::page_context(
    std::vector<transfer::LocalLink>* links) const {
  transfer::PageContext page;
  page.file_url_prefix = file_url_prefix_;
  page.page_host = page_host_;
  page.link_chg = settings_.linkchg;
  page.sep_pos = settings_.seppos;
  page.dir_link = settings_.dirlink;
  page.page_below_url = mapped_.index_below_name;
  page.rewritten_links = links;
  return page;
}

void RecordTransfer::record_result(const cache_record& record,
                                   const OutputPlan& plan,
                                   const Outcome& outcome) {
  const Status& status = outcome.status;
  ++tally_.records;
  if (status.is_no_source()) {
    if (tally_.not_opened++ == 0) tally_.first_not_opened = indexed_path_;
    if (platform::exists(outcome.source)) tally_.a_failed_path_exists = true;
  }
  // A page broken off inside a tag is reported like a file that cannot be
  // opened, as it always was; the run report tells the two apart.
  if (status.is_no_source() || status.is_ended_inside_tag()) {
    print_bracketed("Can't open file for [ ", plan.output, " ]\n");
  } else if (settings_.prtflug == 1) {
    if (outcome.relocated) {
      print_bracketed("Found    [ ", record.cached_path, " ]\n");
      print_bracketed("   as    [ ", outcome.source, " ]\n");
    }
    print_bracketed(outcome.converted ? "Convert  [ " : "Copy     [ ",
                    outcome.source, " ]\n");
    print_bracketed("   to    [ ", plan.output, " ]\n");
  }
  if (services_.report) {
    services_.report->transferred({
        .record = record,
        .output = plan.output,
        .converted = outcome.converted,
        .relocated = outcome.relocated,
        .cut_at_ctrl_z = outcome.cut_at_ctrl_z,
        .status = status,
        .links = outcome.links,
    });
  }
  // A page that has no host slot gives no meaningful hostlist entry.
  if (outcome.converted && services_.hostlist && mapped_.last_component >= 1) {
    bookmark::Hostlist& hostlist = *services_.hostlist;
    const std::size_t refused = hostlist.refused_count();
    hostlist.add_hostlist_entry(plan.entry);
    if (hostlist.refused_count() != refused && services_.report) {
      services_.report->refused_entry(plan.entry);
    }
  }
}

void RecordTransfer::refuse(const cache_record& record, std::string_view reason,
                            Refusal refusal) {
  if (refusal != Refusal::kSilent) {
    print_bracketed("Not transferred [ ", record.url, " ]: ");
    print(reason);
    print("\n");
  }
  if (services_.report) {
    services_.report->skip(record, reason, refusal == Refusal::kUnsafe);
  }
}

std::string RecordTransfer::make_directories() {
  std::string dir = settings_.logdir;
  const std::size_t below = dir.size();
  for (int k = 1; k < mapped_.last_component; ++k) {
    dir += '/';
    dir += mapped_.component_table[static_cast<std::size_t>(k)];
    const std::string_view relative = std::string_view(dir).substr(below);
    if (known_dirs_.contains(relative)) continue;
    if (platform::make_dir(dir) == platform::DirResult::kFailed) {
      const int error_number = errno;
      print_bracketed("[ ", dir, " ] ");
      fatal_error(FatalCode::kMakeDir, error_number,
                  services_.hostlist_to_release());
    }
    if (known_dirs_.size() >= kKnownDirsLimit) known_dirs_.clear();
    known_dirs_.emplace(relative);
  }
  return dir;
}

}  // namespace veska::run
