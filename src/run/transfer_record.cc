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
                               Services& services, const Plan* plan)
    : settings_(settings),
      file_url_prefix_(file_url_prefix),
      services_(services),
      plan_(plan) {}

void RecordTransfer::transfer(cache_record& record) {
  RecordJob job;
  prepare(record, job);
  run(job);
  finish(job);
}

void RecordTransfer::transfer_planned(const PlannedRecord& planned) {
  RecordJob job;
  prepare_planned(planned, job);
  run(job);
  finish(job);
}

void RecordTransfer::prepare(cache_record& record, RecordJob& job) {
  if (services_.report) services_.report->record_read();
  job.record = std::move(record);
  if (!job.record.complete) {
    // Empty lines and the remainders of over-long lines carry no record.
    job.kind = RecordJob::Kind::kRefused;
    job.refusal = "fewer than five fields";
    job.refusal_kind = RecordJob::Refusal::kSilent;
    return;
  }
  job.indexed_path = job.record.cached_path;
  slash_path(job.record.cached_path);
  plan_output(job);
}

void RecordTransfer::prepare_planned(const PlannedRecord& planned,
                                     RecordJob& job) {
  if (services_.report) services_.report->record_read();
  job.record = planned.record;
  if (planned.local.empty()) {
    job.kind = RecordJob::Kind::kRefused;
    job.refusal = planned.refusal;
    job.refusal_kind = job.record.complete ? RecordJob::Refusal::kUnsafe
                                           : RecordJob::Refusal::kSilent;
    return;
  }
  job.indexed_path = job.record.cached_path;
  slash_path(job.record.cached_path);
  for (std::size_t slash = planned.local.find('/'); slash != std::string::npos;
       slash = planned.local.find('/', slash + 1)) {
    if (!make_directory(settings_.logdir + "/" + planned.local.substr(0, slash),
                        job)) {
      return;
    }
  }
  job.output = settings_.logdir + "/" + planned.local;
  job.is_page = ends_with_htm(planned.local) && !job.record.not_html;
  job.has_host = planned.local.find('/') != std::string::npos;
  if (services_.hostlist) {
    job.entry = bookmark::make_hostlist_entry(planned.local, settings_.lstmode,
                                              file_url_prefix_);
  }
  job.page_url = planned.url.empty() ? job.record.url : planned.url;
  job.page_local = planned.local;
  job.renamed = planned.renamed;
}

bool RecordTransfer::plan_output(RecordJob& job) {
  naming::map_url(job.record.url, settings_.seppos, settings_.dirlink, mapped_);
  if (services_.hostlist) {
    job.entry = bookmark::make_hostlist_entry(mapped_, settings_.lstmode,
                                              file_url_prefix_);
  }
  auto refused = [&job](std::string_view why, RecordJob::Refusal kind) {
    job.kind = RecordJob::Kind::kRefused;
    job.refusal = why;
    job.refusal_kind = kind;
    return false;
  };
  if (mapped_.last_component < 0) {
    return refused("the URL names no file", RecordJob::Refusal::kTold);
  }
  if (climbs_above_logdir(mapped_)) {
    return refused("its path climbs above LOGDIR", RecordJob::Refusal::kUnsafe);
  }
  const std::string& last =
      mapped_.component_table[static_cast<std::size_t>(mapped_.last_component)];
  // Such a last part names a folder, or no file the system can make: the
  // record is refused rather than ending the run on a folder error.
  if (last.empty() || last == "..") {
    return refused("the URL names a folder, not a file",
                   RecordJob::Refusal::kTold);
  }
  for (int k = 1; k <= mapped_.last_component; ++k) {
    if (mapped_.component_table[static_cast<std::size_t>(k)].find('\0') !=
        std::string::npos) {
      return refused("its path holds a NUL byte", RecordJob::Refusal::kUnsafe);
    }
  }
  job.page_host =
      mapped_.last_component >= 1 ? mapped_.component_table[1] : std::string();
  job.page_below_url = mapped_.index_below_name;
  job.has_host = mapped_.last_component >= 1;
  if (!make_directories(job)) return false;
  job.output += '/';
  job.output += last;
  // A DB index may say the object is no page, whatever its name says.
  job.is_page = ends_with_htm(last) && !job.record.not_html;
  return true;
}

void RecordTransfer::run(RecordJob& job) const {
  if (job.kind != RecordJob::Kind::kTransfer) return;
  job.source = job.record.cached_path;
  if (services_.relocator && !platform::exists(job.source)) {
    job.relocated = services_.relocator->find(job.source);
  }
  std::vector<transfer::LocalLink>* links =
      services_.report ? &job.links : nullptr;
  if (!job.is_page) {
    job.status = transfer::copy_file(job.source, job.output, &job.replaced);
  } else if (plan_ != nullptr) {
    naming::ParsedUrl page_url = naming::parse_url(job.page_url);
    transfer::ResolveContext ctx;
    ctx.page_url = &page_url.url;
    ctx.page_local = job.page_local;
    ctx.link_chg = settings_.linkchg;
    ctx.find = [this](std::string_view url) { return plan_->find(url); };
    ctx.rewritten_links = links;
    job.status = transfer::resolve_or_copy(job.source, job.output, ctx,
                                           job.converted, &job.replaced);
  } else {
    transfer::PageContext page;
    page.file_url_prefix = file_url_prefix_;
    page.page_host = job.page_host;
    page.link_chg = settings_.linkchg;
    page.sep_pos = settings_.seppos;
    page.dir_link = settings_.dirlink;
    page.page_below_url = job.page_below_url;
    page.rewritten_links = links;
    page.cut_at_ctrl_z = &job.cut_at_ctrl_z;
    job.status = transfer::convert_or_copy(job.source, job.output, page,
                                           job.converted, &job.replaced);
  }
}

void RecordTransfer::finish(RecordJob& job) {
  if (job.kind == RecordJob::Kind::kRefused) {
    refuse(job);
    return;
  }
  if (job.kind == RecordJob::Kind::kFolderFailed) {
    print_bracketed("[ ", job.failed_folder, " ] ");
    fatal_error(FatalCode::kMakeDir, job.folder_error,
                services_.hostlist_to_release());
  }
  if (job.replaced) folders_to_sync_.insert(platform::folder_of(job.output));
  const Status& status = job.status;
  if (status.is_fatal()) fatal_error(status, services_.hostlist_to_release());
  ++tally_.records;
  if (status.is_no_source()) {
    if (tally_.not_opened++ == 0) tally_.first_not_opened = job.indexed_path;
    if (platform::exists(job.source)) tally_.a_failed_path_exists = true;
  }
  // A page broken off inside a tag is reported like a file that cannot be
  // opened, as it always was; the run report tells the two apart.
  if (status.is_no_source() || status.is_ended_inside_tag()) {
    print_bracketed("Can't open file for [ ", job.output, " ]\n");
  } else if (settings_.prtflug == 1) {
    if (job.relocated) {
      print_bracketed("Found    [ ", job.record.cached_path, " ]\n");
      print_bracketed("   as    [ ", job.source, " ]\n");
    }
    print_bracketed(job.converted ? "Convert  [ " : "Copy     [ ", job.source,
                    " ]\n");
    print_bracketed("   to    [ ", job.output, " ]\n");
  }
  if (services_.report) {
    if (job.renamed) services_.report->renamed(job.record, job.output);
    services_.report->transferred({
        .record = job.record,
        .output = job.output,
        .converted = job.converted,
        .relocated = job.relocated,
        .cut_at_ctrl_z = job.cut_at_ctrl_z,
        .status = status,
        .links = job.links,
    });
  }
  // A page that has no host slot gives no meaningful hostlist entry.
  if (job.converted && services_.hostlist && job.has_host) {
    bookmark::Hostlist& hostlist = *services_.hostlist;
    const std::size_t refused = hostlist.refused_count();
    hostlist.add_hostlist_entry(job.entry);
    if (hostlist.refused_count() != refused && services_.report) {
      services_.report->refused_entry(job.entry);
    }
  }
}

void RecordTransfer::sync_folders() {
  for (const std::string& folder : folders_to_sync_) {
    if (!platform::sync_dir(folder)) {
      fatal_error(FatalCode::kWrite, errno, services_.hostlist_to_release());
    }
  }
  folders_to_sync_.clear();
}

void RecordTransfer::refuse(const RecordJob& job) {
  if (job.refusal_kind != RecordJob::Refusal::kSilent) {
    print_bracketed("Not transferred [ ", job.record.url, " ]: ");
    print(job.refusal);
    print("\n");
  }
  if (services_.report) {
    services_.report->skip(job.record, job.refusal,
                           job.refusal_kind == RecordJob::Refusal::kUnsafe);
  }
}

bool RecordTransfer::make_directories(RecordJob& job) {
  job.output = settings_.logdir;
  for (int k = 1; k < mapped_.last_component; ++k) {
    job.output += '/';
    job.output += mapped_.component_table[static_cast<std::size_t>(k)];
    if (!make_directory(job.output, job)) return false;
  }
  return true;
}

bool RecordTransfer::make_directory(const std::string& folder, RecordJob& job) {
  const std::string_view relative =
      std::string_view(folder).substr(settings_.logdir.size());
  if (known_dirs_.contains(relative)) return true;
  if (folder_hook_) folder_hook_(folder);
  if (platform::make_dir(folder) == platform::DirResult::kFailed) {
    job.kind = RecordJob::Kind::kFolderFailed;
    job.failed_folder = folder;
    job.folder_error = errno;
    return false;
  }
  if (known_dirs_.size() >= kKnownDirsLimit) known_dirs_.clear();
  known_dirs_.emplace(relative);
  return true;
}

}  // namespace veska::run
