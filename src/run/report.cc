// The run report.
#include "run/report.h"

#include <cerrno>

#include "naming/url_path.h"
#include "platform/dos_text.h"
#include "platform/fs.h"
#include "run/transfer_record.h"

namespace veska::run {
namespace {

using naming::normalize_path;

}  // namespace

void Report::skip(const index::CacheRecord& record, std::string_view reason,
                  bool unsafe) {
  skipped_.push_back(
      {record.number, record.form, record.url, std::string(reason), unsafe});
}

std::string Report::where(const Skipped& s) {
  return (s.form == index::IndexForm::kText ? "  line " : "  record ") +
         std::to_string(s.number) + ": ";
}

void Report::refused(const RecordJob& job) {
  skip(job.record, job.placement.refusal.reason,
       job.placement.refusal.kind == RefusalKind::kUnsafe);
}

void Report::transferred(const RecordJob& job) {
  const index::CacheRecord& record = job.record;
  const std::string& output = job.output;
  if (job.placement.renamed) renamed_.push_back({output, record.url});
  if (job.status.is_no_source()) {
    const platform::FileKind kind = job.written.source_kind;
    if (kind == platform::FileKind::kRegular) {
      skip(record, "the cached file cannot be opened");
    } else {
      skip(record, "the cached file is " +
                       std::string(platform::kind_name(kind)) + ", not a file");
    }
    return;
  }
  const bool is_page = job.converted;
  ++(is_page ? converted_ : copied_);
  if (job.relocated) ++relocated_;
  if (job.status.is_ended_inside_tag()) {
    ended_inside_tag_.push_back({output, record.url});
  }
  if (job.cut_at_ctrl_z) cut_at_ctrl_z_.push_back({output, record.url});
  std::string key = normalize_path(output);
  auto [it, added] = output_index_.emplace(key, outputs_.size());
  if (added) outputs_.push_back({key, {}});
  outputs_[it->second].second.push_back(record.url);
  if (!is_page) return;

  Page page{key, {}};
  std::string dir = platform::folder_of(key);
  for (const transfer::LocalLink& link : job.links) {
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
  std::string body;
  std::size_t count = 0;
  for (const auto& [path, urls] : outputs_) {
    if (urls.size() < 2) continue;
    ++count;
    body += "  " + path + "\n";
    for (const std::string& url : urls) body += "    " + url + "\n";
  }
  std::string out =
      "VESKA run report\n\nRecords: " + std::to_string(records_read_) +
      " read, " + std::to_string(converted_) + " converted, " +
      std::to_string(copied_) + " copied, " + std::to_string(relocated_) +
      " found by RELOCATE, " + std::to_string(skipped_.size()) +
      " not transferred, " + std::to_string(count) + " collisions\n";
  out += "\nCollisions: " + std::to_string(count) + "\n" + body;
  if (!renamed_.empty()) {
    out += "\nRenamed (another URL had the name first): " +
           std::to_string(renamed_.size()) + "\n";
    for (const Partial& r : renamed_) {
      out += "  " + r.output + "\n    " + r.url + "\n";
    }
  }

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
  std::size_t unsafe = 0;
  for (const Skipped& s : skipped_) {
    out += where(s) + s.url + ": " + s.reason + "\n";
    if (s.unsafe) ++unsafe;
  }
  auto partial = [&out](std::string_view title,
                        const std::vector<Partial>& pages) {
    out += "\n";
    out += title;
    out += ": " + std::to_string(pages.size()) + "\n";
    for (const Partial& p : pages)
      out += "  " + p.output + "\n    " + p.url + "\n";
  };
  partial("Pages that ended inside a tag (written in part)", ended_inside_tag_);
  partial("Pages cut at a Ctrl-Z (the bytes after it are not in the copy)",
          cut_at_ctrl_z_);
  out += "\nHostlist entries refused (over 65,000 bytes): " +
         std::to_string(refused_entries_.size()) + "\n";
  for (const std::string& entry : refused_entries_) {
    out += "  ";
    out.append(entry.substr(0, entry.find('\n')));
    out += "\n";
  }
  out +=
      "\nRecords refused for an unsafe path: " + std::to_string(unsafe) + "\n";
  for (const Skipped& s : skipped_) {
    if (!s.unsafe) continue;
    out += where(s) + s.url + ": " + s.reason + "\n";
  }
  for (const index::IndexSection& section : index_sections_) {
    out += "\n" + section.title + ": " + std::to_string(section.lines.size()) +
           "\n";
    for (const std::string& line : section.lines) out += "  " + line + "\n";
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

}  // namespace veska::run
