// Record transfer: from a placed record to a file below LOGDIR.
#include "run/transfer_record.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <functional>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "bookmark/hostlist.h"
#include "naming/content_type.h"
#include "naming/url.h"
#include "platform/folder.h"
#include "platform/fs.h"
#include "platform/identity.h"
#include "run/guard.h"
#include "run/plan.h"
#include "run/record_listener.h"
#include "run/relocator.h"
#include "run/settings.h"
#include "transfer/copy_file.h"
#include "transfer/resolve_page.h"

namespace veska::run {
namespace {

bool ends_with_htm(std::string_view name) {
  return name.size() >= 4 && name.substr(name.size() - 4) == ".HTM";
}

// A page's links on their way to the report, handed on a few at a time as
// they are rewritten: a worker holds a few, never a page's worth.
class LinkBatch {
 public:
  static constexpr std::size_t kSize = 64;

  LinkBatch(PageLinkSink& sink, const RecordJob& job)
      : sink_(sink), job_(job) {}
  LinkBatch(const LinkBatch&) = delete;
  LinkBatch& operator=(const LinkBatch&) = delete;

  void add(transfer::LocalLink link) {
    links_.push_back(std::move(link));
    if (links_.size() == kSize) flush();
  }
  void flush() {
    if (!links_.empty()) sink_.page_links(job_.sequence, job_.output, links_);
    links_.clear();
  }
  // The links so far are void: those held are dropped, those handed on
  // are the sink's to drop.
  void restart() {
    links_.clear();
    sink_.page_restarted(job_.sequence);
  }

 private:
  PageLinkSink& sink_;
  const RecordJob& job_;
  std::vector<transfer::LocalLink> links_;
};

}  // namespace

std::uint64_t OwnFiles::key_of(std::string_view path) {
  const std::uint64_t key = std::hash<std::string_view>{}(path);
  return key == 0 ? 1 : key;
}

const platform::FileId* OwnFiles::find(std::string_view path) const {
  if (slots_.empty()) return nullptr;
  const std::uint64_t key = key_of(path);
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = key & mask;; i = (i + 1) & mask) {
    if (slots_[i].key == key) return &slots_[i].id;
    if (slots_[i].key == 0) return nullptr;
  }
}

void OwnFiles::put(std::string_view path, const platform::FileId& id) {
  if (2 * (used_ + 1) > slots_.size()) {
    if (slots_.size() >= kOwnFilesLimit) {
      std::fill(slots_.begin(), slots_.end(), Entry());
      used_ = 0;
    } else {
      std::vector<Entry> old = std::move(slots_);
      slots_.assign(old.empty() ? 1024 : 2 * old.size(), Entry());
      used_ = 0;
      for (const Entry& entry : old) {
        if (entry.key != 0) put_key(entry.key, entry.id);
      }
    }
  }
  put_key(key_of(path), id);
}

void OwnFiles::put_key(std::uint64_t key, const platform::FileId& id) {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t i = key & mask;; i = (i + 1) & mask) {
    if (slots_[i].key == key || slots_[i].key == 0) {
      if (slots_[i].key == 0) ++used_;
      slots_[i] = {key, id};
      return;
    }
  }
}

RecordTransfer::RecordTransfer(const Settings& settings, const Options& options,
                               RecordListener& listener)
    : settings_(settings), options_(options), listener_(listener) {}

bool RecordTransfer::prepare(RecordJob& job, FolderGate& gate) {
  listener_.record_read();
  job.sequence = next_sequence_++;
  if (job.placement.refused()) {
    job.kind = RecordJob::Kind::kRefused;
    return true;
  }
  job.indexed_path = job.record.cached_path;
  slash_path(job.record.cached_path);
  if (options_.guard != nullptr) {
    // Written, it would be replaced by the bookmark work or the report, or
    // lose the hostlist should the run fail.
    if (std::string_view why = options_.guard->output_at(job.placement.local);
        !why.empty()) {
      job.kind = RecordJob::Kind::kRefused;
      job.placement.refusal = {why, RefusalKind::kUnsafe};
      return true;
    }
  }
  if (!make_directories(job, gate)) return false;
  if (job.kind != RecordJob::Kind::kTransfer) return true;
  const std::string& local = job.placement.local;
  job.output = settings_.logdir;
  job.output += '/';
  job.output += local;
  // An index may say the object is no page, whatever its name says.
  job.is_page = ends_with_htm(local) && !job.record.not_html();
  // RESOLVE mode: the type the browser saw decides.
  if (options_.plan != nullptr && !job.placement.type.empty()) {
    job.is_page = naming::is_html_type(job.placement.type);
    job.is_sheet = job.placement.type == "text/css";
  }
  if (options_.hostlist_entries) {
    job.entry = bookmark::make_hostlist_entry(local, settings_.lstmode,
                                              options_.file_url_prefix);
  }
  // Run at once (inline), the file finds what the records before left.
  tell_own(job.written, job.output);
  return true;
}

void RecordTransfer::tell_own(transfer::Output& written,
                              std::string_view output) const {
  const platform::FileId* own = own_files_.find(output);
  written.has_own = own != nullptr;
  if (own != nullptr) written.own = *own;
}

bool RecordTransfer::make_directories(RecordJob& job, FolderGate& gate) {
  const std::string& local = job.placement.local;
  std::string& folder = folder_;
  // Most records go to a folder that an earlier one has made or found, and
  // its parents with it: one look-up, not one a level.
  const std::size_t last = local.rfind('/');
  if (last == std::string::npos) return true;
  folder = settings_.logdir;
  folder += '/';
  folder.append(local, 0, last);
  if (known_dirs_.contains(
          std::string_view(folder).substr(settings_.logdir.size()))) {
    return true;
  }
  folder = settings_.logdir;
  std::size_t done = 0;
  for (std::size_t slash = local.find('/'); slash != std::string::npos;
       slash = local.find('/', slash + 1)) {
    folder += '/';
    folder.append(local, done, slash - done);
    done = slash + 1;
    const std::string_view relative =
        std::string_view(folder).substr(settings_.logdir.size());
    if (known_dirs_.contains(relative)) continue;
    if (!gate.before_folder(folder)) return false;
    const platform::FolderResult made = platform::make_folder_no_follow(folder);
    switch (made) {
      case platform::FolderResult::kMade:
        job.made_folders.push_back(folder);
        break;
      case platform::FolderResult::kExists:
        break;
      case platform::FolderResult::kLink:
        // Followed, it would put the file wherever the link points.
        job.kind = RecordJob::Kind::kRefused;
        job.placement.refusal = {"a folder of its path is a symbolic link",
                                 RefusalKind::kUnsafe};
        return true;
      case platform::FolderResult::kFailed:
        job.kind = RecordJob::Kind::kFolderFailed;
        job.failed_folder = folder;
        job.folder_error = errno;
        return true;
    }
    // A folder of an earlier run may hold what a killed run left.
    if (made == platform::FolderResult::kExists) {
      stale_removed_ += platform::remove_stale_temporaries(folder);
    }
    if (known_dirs_.size() >= kKnownDirsLimit) known_dirs_.clear();
    known_dirs_.emplace(relative);
  }
  return true;
}

void RecordTransfer::run(RecordJob& job, RecordScratch& scratch) const {
  if (job.kind != RecordJob::Kind::kTransfer) return;
  // An allocation that fails anywhere in the transfer is the memory error.
  job.status = fatal_on_bad_alloc([this, &job, &scratch] {
    transfer_file(job, scratch);
    return job.status;
  });
  if (options_.after_transfer != nullptr) {
    options_.after_transfer->after_transfer(job);
  }
}

void RecordTransfer::transfer_file(RecordJob& job,
                                   RecordScratch& scratch) const {
  job.source = job.record.cached_path;
  if (options_.relocator != nullptr && !platform::exists(job.source)) {
    job.relocated = options_.relocator->find(job.source);
  }
  // Handed on as they come, so that a job waiting to be finished in order
  // holds none.
  std::optional<LinkBatch> batch;
  std::function<void(transfer::LocalLink)> links;
  std::function<void()> restarted;
  if (options_.page_links != nullptr) {
    batch.emplace(*options_.page_links, job);
    links = [&batch](transfer::LocalLink link) { batch->add(std::move(link)); };
    restarted = [&batch] { batch->restart(); };
  }
  job.written.guard = options_.guard;  // a RunGuard is a SourceGuard
  if (!job.is_page && !job.is_sheet) {
    job.status = transfer::copy_file(job.source, job.output, &job.written);
  } else if (options_.plan != nullptr) {
    const Plan& plan = *options_.plan;
    // Into the scratch Url: no allocation once it has grown.
    (void)naming::parse_url(job.placement.page_url, nullptr, {},
                            scratch.page_url);
    scratch.sheets.clear();
    transfer::ResolveContext ctx;
    ctx.page_url = &scratch.page_url;
    ctx.page_local = job.placement.local;
    ctx.link_chg = settings_.linkchg;
    std::string& found = scratch.found;
    std::string& found_sheet = scratch.found_sheet;
    ctx.find = [&plan, &found](std::string_view url) {
      return plan.find(url, found) ? &found : nullptr;
    };
    ctx.rewritten_links = links;
    ctx.restarted = restarted;
    ctx.content_type = job.record.content_type;
    ctx.sheet = job.is_sheet;
    ctx.find_sheet = [&plan, &found_sheet](std::string_view url) {
      return plan.sheet_of(url, found_sheet) ? &found_sheet : nullptr;
    };
    ctx.sheets_used = &scratch.sheets;
    ctx.scratch = &scratch.resolve;
    job.status = transfer::resolve_or_copy(job.source, job.output, ctx,
                                           job.converted, &job.written);
    if (!job.status.is_fatal()) write_sheets(job, scratch);
  } else {
    transfer::PageContext page;
    page.file_url_prefix = options_.file_url_prefix;
    page.page_host = job.placement.page_host;
    page.link_chg = settings_.linkchg;
    page.sep_pos = settings_.seppos;
    page.dir_link = settings_.dirlink;
    page.page_below_url = job.placement.page_below_url;
    page.rewritten_links = links;
    page.cut_at_ctrl_z = &job.cut_at_ctrl_z;
    job.status = transfer::convert_or_copy(job.source, job.output, page,
                                           job.converted, &job.written);
  }
  // A socket does not even open: what it is is looked up for the report.
  platform::FileId id;
  platform::FileKind kind;
  if (job.status.is_no_source() &&
      job.written.source_kind == platform::FileKind::kRegular &&
      platform::identify(job.source, id, kind) &&
      kind != platform::FileKind::kRegular) {
    job.written.source_kind = kind;
  }
  if (batch) batch->flush();
}

void RecordTransfer::write_sheets(RecordJob& job,
                                  RecordScratch& scratch) const {
  const Plan& plan = *options_.plan;
  for (const std::string& url : scratch.sheets) {
    const std::optional<std::size_t> object = plan.claim_sheet(url);
    if (!object) continue;
    std::string local;
    plan.sheet_of(url, local);
    // The object's own record may come later and make the folder then.
    std::string folder = settings_.logdir;
    bool linked = false;
    for (std::size_t slash = local.find('/'); slash != std::string::npos;
         slash = local.find('/', slash + 1)) {
      folder = settings_.logdir + "/" + local.substr(0, slash);
      const platform::FolderResult made =
          platform::make_folder_no_follow(folder);
      if (made == platform::FolderResult::kFailed) {
        job.status = Status::fatal(FatalCode::kMakeDir, errno);
        return;
      }
      // Followed, it would put the sheet wherever the link points.
      if (made == platform::FolderResult::kLink) {
        linked = true;
        break;
      }
    }
    if (linked) continue;
    index::CacheRecord record;
    plan.record(*object, record);
    std::string source = std::move(record.cached_path);
    slash_path(source);
    naming::ParsedUrl sheet_url = naming::parse_url(plan.url(*object));
    transfer::ResolveContext ctx;
    ctx.page_url = &sheet_url.url;
    ctx.page_local = local;
    ctx.link_chg = settings_.linkchg;
    std::string found;
    ctx.find = [&plan, &found](std::string_view u) {
      return plan.find(u, found) ? &found : nullptr;
    };
    ctx.sheet = true;
    ctx.scratch = &scratch.resolve;
    bool converted = false;
    transfer::Output output;
    output.guard = options_.guard;
    // A sheet that cannot be read leaves its LINK naming a missing file,
    // as the object's own record reports; only a fatal outcome counts.
    Status written = transfer::resolve_or_copy(
        source, settings_.logdir + "/" + local, ctx, converted, &output);
    if (written.is_fatal()) {
      job.status = written;
      job.written.clash = output.clash;
      return;
    }
  }
}

Status RecordTransfer::finish(RecordJob& job) {
  switch (job.kind) {
    case RecordJob::Kind::kRefused:
      listener_.refused(job);
      return Status::done();
    case RecordJob::Kind::kFolderFailed:
      listener_.folder_failed(job);
      return Status::fatal(FatalCode::kMakeDir, job.folder_error);
    case RecordJob::Kind::kTransfer:
      break;
  }
  // A stop signal broke the copy off: nothing of it is kept or told.
  if (job.status.is_stopped()) {
    take_back(job);
    return job.status;
  }
  // A page broken off inside a tag is kept, as it always was.
  const bool wrote = job.status.ok() || job.status.is_ended_inside_tag();
  if (job.written.defer && wrote && job.written.pending.holds_file()) {
    platform::ReplacementFile& pending = job.written.pending;
    tell_own(job.written, job.output);
    if (job.written.has_own) pending.replace_own(job.written.own);
    if (pending.commit(/*sync=*/false)) {
      job.written.replaced = pending.renamed();
      job.written.placed_new = pending.placed_new();
      job.written.id = pending.id();
    } else {
      job.status = transfer::commit_failure(errno);
    }
  }
  if (job.written.replaced) {
    folders_to_sync_.insert(platform::folder_of(job.output));
  }
  if (wrote && job.written.placed_new) {
    own_files_.put(job.output, job.written.id);
  }
  if (job.status.is_fatal()) {
    if (!job.written.clash.empty()) {
      fatal_hint_ = std::string(job.written.clash) + " names the cached file " +
                    job.source + ": choose another file";
    }
    job.archive_record.reset();
    listener_.failed(job);
    return job.status;
  }
  listener_.transferred(job);
  job.archive_record.reset();
  return Status::done();
}

void RecordTransfer::take_back(RecordJob& job) {
  job.written.pending.take_back_new();
  job.written.pending.abandon();
  for (auto it = job.made_folders.rbegin(); it != job.made_folders.rend();
       ++it) {
    platform::remove_empty_folder(*it);
  }
}

Status RecordTransfer::sync_folders() {
  const std::vector<std::string> folders(folders_to_sync_.begin(),
                                         folders_to_sync_.end());
  folders_to_sync_.clear();
  // Syncs at once share the file system's journal commits: a second run's
  // hundreds of folders cost a few commits, not one each. The threads only
  // wait on the disk, whatever JOBS says.
  std::atomic<std::size_t> next{0};
  std::atomic<int> failure{0};
  auto sync_some = [&folders, &next, &failure] {
    for (std::size_t i; (i = next++) < folders.size() && failure == 0;) {
      if (!platform::sync_dir(folders[i])) {
        int expected = 0;
        failure.compare_exchange_strong(expected, errno == 0 ? EIO : errno);
      }
    }
  };
  std::vector<std::thread> helpers;
  const std::size_t count = std::min<std::size_t>(kSyncThreads, folders.size());
  for (std::size_t t = 1; t < count; ++t) helpers.emplace_back(sync_some);
  sync_some();
  for (std::thread& helper : helpers) helper.join();
  if (failure != 0) return Status::fatal(FatalCode::kWrite, failure);
  return Status::done();
}

}  // namespace veska::run
