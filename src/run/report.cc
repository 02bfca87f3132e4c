// The run report.
#include "run/report.h"

#include <cerrno>

#include "naming/url_path.h"
#include "platform/dos_text.h"
#include "platform/fs.h"
#include "run/fatal.h"
#include "run/services.h"
#include "run/settings.h"

namespace veska::run {
namespace {

using naming::normalize_path;

}  // namespace

void Report::skip(long line_number, std::string_view url,
                  std::string_view reason) {
  skipped_.push_back({line_number, std::string(url), std::string(reason)});
}

void Report::transferred(const cache_record& record, const std::string& output,
                         bool is_page, const Status& status,
                         const std::vector<transfer::LocalLink>& links) {
  if (status.is_no_source()) {
    skip(record.line_number, record.url, "the cached file cannot be opened");
    return;
  }
  std::string key = normalize_path(output);
  auto [it, added] = output_index_.emplace(key, outputs_.size());
  if (added) outputs_.push_back({key, {}});
  outputs_[it->second].second.push_back(record.url);
  if (!is_page) return;

  Page page{key, {}};
  std::string dir = platform::folder_of(key);
  for (const transfer::LocalLink& link : links) {
    std::string target =
        normalize_path((link.from_root ? logdir_ : dir) + "/" + link.path);
    auto [t, fresh] = target_index_.emplace(target, targets_.size());
    if (fresh) targets_.push_back(target);
    page.targets.push_back(t->second);
  }
  // A page written again replaces what the tree held, links and all.
  auto [slot, first] = page_index_.emplace(key, pages_.size());
  if (first) {
    pages_.push_back(std::move(page));
  } else {
    pages_[slot->second] = std::move(page);
  }
}

std::string Report::text() const {
  std::string out = "VESKA run report\n\nCollisions: ";
  std::string body;
  std::size_t count = 0;
  for (const auto& [path, urls] : outputs_) {
    if (urls.size() < 2) continue;
    ++count;
    body += "  " + path + "\n";
    for (const std::string& url : urls) body += "    " + url + "\n";
  }
  out += std::to_string(count) + "\n" + body;

  std::vector<bool> present(targets_.size());
  for (std::size_t k = 0; k < targets_.size(); ++k) {
    present[k] = platform::exists(targets_[k]);
  }
  body.clear();
  count = 0;
  for (const Page& page : pages_) {
    std::string lines;
    std::vector<bool> listed(targets_.size());
    for (std::size_t t : page.targets) {
      if (present[t] || listed[t]) continue;
      listed[t] = true;
      ++count;
      lines += "    " + targets_[t] + "\n";
    }
    if (!lines.empty()) body += "  " + page.output + "\n" + lines;
  }
  out += "\nMissing targets: " + std::to_string(count) + "\n" + body;

  out += "\nSkipped records: " + std::to_string(skipped_.size()) + "\n";
  for (const Skipped& s : skipped_) {
    out += "  line " + std::to_string(s.line_number) + ": " + s.url + ": " +
           s.reason + "\n";
  }
  return out;
}

Status Report::write(const std::string& path) const {
  platform::TextWriter out;
  if (!out.open_replacing(path)) {
    return Status::fatal(FatalCode::kWrite, errno);
  }
  out.write(text());
  if (!out.close(/*sync=*/true)) {
    return Status::fatal(FatalCode::kWrite, out.error_number());
  }
  return Status::done();
}

void finish_report(const Settings& settings, Services& services) {
  if (!services.report) return;
  Status written = services.report->write(settings.report);
  if (written.is_fatal()) fatal_error(written, services.hostlist_to_release());
}

}  // namespace veska::run
