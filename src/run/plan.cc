// Planning every record's local file before a RESOLVE run writes anything.
#include "run/plan.h"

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

Plan::Plan(const Settings& settings)
    : settings_(settings), root_(std::make_unique<Folder>()) {}

Plan::~Plan() = default;

const std::string* Plan::find(std::string_view url) const {
  auto it = by_url_.find(url);
  if (it == by_url_.end()) return nullptr;
  const std::string& local = records_[it->second].placement.local;
  return local.empty() ? nullptr : &local;
}

std::string Plan::assign(const naming::MappedUrl& mapped, bool& renamed) {
  Folder* folder = root_.get();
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
  Placement& placement = planned.placement;
  const std::size_t index = records_.size();
  if (!planned.record.complete) {
    // Empty lines and the remainders of over-long lines carry no record.
    placement.refusal = {"fewer than five fields", RefusalKind::kSilent};
    records_.push_back(std::move(planned));
    return;
  }
  if (!planned.url.empty()) {
    auto seen = by_url_.find(planned.url);
    if (seen != by_url_.end()) {
      // One object, one file: the later record takes the earlier's place.
      placement = records_[seen->second].placement;
      seen->second = index;
      records_.push_back(std::move(planned));
      return;
    }
  }
  naming::map_url(planned.url.empty() ? planned.record.url : planned.url,
                  settings_.seppos, settings_.dirlink, mapped_);
  if (!mapped_.has_host()) {
    placement.refusal = {"the URL names no file", RefusalKind::kUnsafe};
  } else if (std::optional<Refusal> refusal =
                 refuse_unsafe_path(mapped_.local_parts(), mapped_.file_name(),
                                    PathRule::kEveryPartNamed)) {
    placement.refusal = *refusal;
  } else {
    placement.local = assign(mapped_, placement.renamed);
    placement.has_host = placement.local.find('/') != std::string::npos;
  }
  records_.push_back(std::move(planned));
  PlannedRecord& added = records_.back();
  added.placement.page_url = added.url.empty() ? added.record.url : added.url;
  if (!added.url.empty()) by_url_.emplace(added.url, index);
}

}  // namespace veska::run
