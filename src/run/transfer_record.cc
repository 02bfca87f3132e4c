// Record transfer: from a cache record to a file below LOGDIR.
#include "run/transfer_record.h"

#include <cerrno>
#include <cstdio>

#include "bookmark/hostlist.h"
#include "naming/url.h"
#include "platform/fs.h"
#include "run/fatal.h"
#include "run/plan.h"
#include "run/services.h"
#include "run/settings.h"
#include "transfer/copy_file.h"
#include "transfer/resolve_page.h"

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
  const bool has_host = planned_entry_ || mapped_.last_component >= 1;
  if (outcome.converted && services_.hostlist && has_host) {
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
  for (int k = 1; k < mapped_.last_component; ++k) {
    dir += '/';
    dir += mapped_.component_table[static_cast<std::size_t>(k)];
    make_directory(dir);
  }
  return dir;
}

void RecordTransfer::make_directory(const std::string& folder) {
  const std::string_view relative =
      std::string_view(folder).substr(settings_.logdir.size());
  if (known_dirs_.contains(relative)) return;
  if (platform::make_dir(folder) == platform::DirResult::kFailed) {
    const int error_number = errno;
    print_bracketed("[ ", folder, " ] ");
    fatal_error(FatalCode::kMakeDir, error_number,
                services_.hostlist_to_release());
  }
  if (known_dirs_.size() >= kKnownDirsLimit) known_dirs_.clear();
  known_dirs_.emplace(relative);
}

void RecordTransfer::transfer_planned(PlannedRecord& planned,
                                      const Plan& plan) {
  cache_record& record = planned.record;
  if (services_.report) services_.report->record_read();
  if (planned.local.empty()) {
    const bool silent = !record.complete;
    refuse(record, planned.refusal,
           silent ? Refusal::kSilent : Refusal::kUnsafe);
    return;
  }
  indexed_path_ = record.cached_path;
  slash_path(record.cached_path);
  OutputPlan out;
  out.output = settings_.logdir;
  for (std::size_t slash = planned.local.find('/'); slash != std::string::npos;
       slash = planned.local.find('/', slash + 1)) {
    make_directory(settings_.logdir + "/" + planned.local.substr(0, slash));
  }
  out.output += '/';
  out.output += planned.local;
  out.is_page = ends_with_htm(planned.local) && !record.not_html;
  if (services_.hostlist) {
    out.entry = bookmark::make_hostlist_entry(planned.local, settings_.lstmode,
                                              file_url_prefix_);
  }
  if (planned.renamed && services_.report) {
    services_.report->renamed(record, out.output);
  }

  Outcome outcome;
  outcome.source = record.cached_path;
  if (services_.relocator && !platform::exists(outcome.source)) {
    outcome.relocated = services_.relocator->find(outcome.source);
  }
  bool replaced = false;
  if (out.is_page) {
    naming::ParsedUrl page_url = naming::parse_url(
        planned.url.empty() ? std::string_view(record.url) : planned.url);
    transfer::ResolveContext ctx;
    ctx.page_url = &page_url.url;
    ctx.page_local = planned.local;
    ctx.link_chg = settings_.linkchg;
    ctx.find = [&plan](std::string_view url) { return plan.find(url); };
    ctx.rewritten_links = services_.report ? &outcome.links : nullptr;
    outcome.status = transfer::resolve_or_copy(outcome.source, out.output, ctx,
                                               outcome.converted, &replaced);
  } else {
    outcome.status = transfer::copy_file(outcome.source, out.output, &replaced);
  }
  if (replaced) folders_to_sync_.insert(platform::folder_of(out.output));
  if (outcome.status.is_fatal()) {
    fatal_error(outcome.status, services_.hostlist_to_release());
  }
  // The hostlist wants an entry for every page with a host part.
  planned_entry_ = planned.local.find('/') != std::string::npos;
  record_result(record, out, outcome);
  planned_entry_ = false;
}

}  // namespace veska::run
