// Planning every record's local file before a RESOLVE run writes anything.
#include "run/plan.h"

#include "naming/content_type.h"
#include "naming/typed_name.h"
#include "naming/unique_name.h"
#include "naming/url.h"
#include "run/settings.h"

namespace veska::run {

// One folder of the local tree as planned: the names it holds, and which
// folder each original folder name became.
struct Plan::Folder {
  std::set<std::string, std::less<>> taken;
  std::map<std::string, std::pair<std::string, std::unique_ptr<Folder>>,
           std::less<>>
      folders;  // original name -> (assigned name, folder)
};

Plan::Plan(const Settings& settings,
           std::function<bool(const std::string&)> cached_file_exists)
    : settings_(settings),
      cached_file_exists_(std::move(cached_file_exists)),
      root_(std::make_unique<Folder>()) {}

Plan::~Plan() = default;

const std::string* Plan::find(std::string_view url) const {
  auto it = by_url_.find(url);
  if (it == by_url_.end() || records_[it->second].unreadable) return nullptr;
  const std::string& local = records_[it->second].placement.local;
  return local.empty() ? nullptr : &local;
}

const std::string* Plan::sheet_of(std::string_view url) const {
  auto it = by_url_.find(url);
  if (it == by_url_.end() || it->second >= sheets_.size() ||
      records_[it->second].unreadable || sheets_[it->second].empty()) {
    return nullptr;
  }
  return &sheets_[it->second];
}

const PlannedRecord* Plan::claim_sheet(std::string_view url) const {
  if (sheet_of(url) == nullptr) return nullptr;
  const std::size_t index = by_url_.find(url)->second;
  if (sheet_claimed_[index].exchange(true)) return nullptr;
  return &records_[index];
}

void Plan::finish() {
  // After every object's own name, so that no sibling takes a name an
  // object of the index would have had.
  sheets_.assign(records_.size(), std::string());
  sheet_claimed_ = std::make_unique<std::atomic<bool>[]>(records_.size());
  // In record order, so that two siblings of one name are numbered alike
  // in every run.
  for (std::size_t index = 0; index < records_.size(); ++index) {
    const PlannedRecord& record = records_[index];
    const Placement& placement = record.placement;
    if (record.url.empty() || by_url_.find(record.url)->second != index ||
        placement.refused() || placement.type.empty() ||
        placement.type == "text/css") {
      continue;
    }
    // Only a page or a text object is one a LINK may read as a sheet.
    if (!naming::is_html_type(placement.type) &&
        !placement.type.starts_with("text/")) {
      continue;
    }
    const std::string& local = placement.local;
    const std::size_t slash = local.rfind('/');
    Folder* folder = folders_[index];
    std::string name = local.substr(slash == std::string::npos ? 0 : slash + 1);
    name.resize(std::min(name.find('.'), name.size()));
    name += ".CSS";
    std::string assigned = naming::unique_dos_name(
        name,
        [folder](std::string_view n) { return folder->taken.contains(n); });
    folder->taken.insert(assigned);
    sheets_[index] = (slash == std::string::npos ? std::string()
                                                 : local.substr(0, slash + 1)) +
                     assigned;
  }
}

std::string Plan::assign(const naming::MappedUrl& mapped, bool& renamed,
                         Folder*& folder) {
  folder = root_.get();
  std::string path;
  auto is_taken = [&folder](std::string_view name) {
    return folder->taken.contains(name);
  };
  const std::span<const std::string> parts = mapped.local_parts();
  for (const std::string& name : parts.first(parts.size() - 1)) {
    auto it = folder->folders.find(name);
    if (it == folder->folders.end()) {
      std::string assigned = naming::unique_dos_name(name, is_taken);
      folder->taken.insert(assigned);
      it = folder->folders
               .emplace(name, std::make_pair(std::move(assigned),
                                             std::make_unique<Folder>()))
               .first;
    }
    // Every file below a renamed folder lies elsewhere than the naming
    // rules say, not only the one that made the folder.
    renamed = renamed || it->second.first != name;
    path += it->second.first;
    path += '/';
    folder = it->second.second.get();
  }
  const std::string& name = mapped.file_name();
  std::string assigned = naming::unique_dos_name(name, is_taken);
  renamed = renamed || assigned != name;
  folder->taken.insert(assigned);
  path += assigned;
  return path;
}

void Plan::add(index::CacheRecord record) {
  PlannedRecord planned;
  if (record.complete) {
    naming::ParsedUrl parsed = naming::parse_url(record.url);
    if (parsed.ok()) planned.url = parsed.url.href_without_fragment();
  }
  planned.record = std::move(record);
  if (planned.record.complete && cached_file_exists_) {
    // A link to an object whose cached file is not there would name a
    // local file that the run cannot write.
    std::string cached = planned.record.cached_path;
    slash_path(cached);
    planned.unreadable = !cached_file_exists_(cached);
  }
  Placement& placement = planned.placement;
  const std::size_t index = records_.size();
  if (!planned.record.complete) {
    // Empty lines and the remainders of over-long lines carry no record.
    placement.refusal = {"fewer than five fields", RefusalKind::kSilent};
    records_.push_back(std::move(planned));
    folders_.push_back(nullptr);
    return;
  }
  if (!planned.url.empty()) {
    auto seen = by_url_.find(planned.url);
    if (seen != by_url_.end()) {
      // One object, one file: the later record takes the earlier's place.
      placement = records_[seen->second].placement;
      folders_.push_back(folders_[seen->second]);
      seen->second = index;
      records_.push_back(std::move(planned));
      return;
    }
  }
  const std::string_view url =
      planned.url.empty() ? std::string_view(planned.record.url) : planned.url;
  naming::map_url(url, settings_.seppos, settings_.dirlink, mapped_);
  Folder* folder = nullptr;
  // The local name keeps the type the browser saw.
  placement.type = naming::object_type(planned.record.content_type, url);
  naming::type_local_name(mapped_, placement.type);
  if (!mapped_.has_host()) {
    placement.refusal = {"the URL names no file", RefusalKind::kUnsafe};
  } else if (std::optional<Refusal> refusal =
                 refuse_unsafe_path(mapped_.local_parts(), mapped_.file_name(),
                                    PathRule::kEveryPartNamed)) {
    placement.refusal = *refusal;
  } else {
    placement.local = assign(mapped_, placement.renamed, folder);
    placement.has_host = placement.local.find('/') != std::string::npos;
  }
  records_.push_back(std::move(planned));
  folders_.push_back(folder);
  PlannedRecord& added = records_.back();
  added.placement.page_url = added.url.empty() ? added.record.url : added.url;
  if (!added.url.empty()) by_url_.emplace(added.url, index);
}

}  // namespace veska::run
