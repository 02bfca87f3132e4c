// The run report and the cache-folder search.
#include "run/report.h"

#include <cerrno>
#include <cstdio>

#include "platform/dos_text.h"
#include "platform/fs.h"

namespace veska::run {
namespace {

std::string fold(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) {
    auto u = static_cast<unsigned char>(c);
    if (u >= 'a' && u <= 'z') c = static_cast<char>(u - 0x20);
  }
  return folded;
}

std::string_view last_part(std::string_view path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string parent_of(const std::string& path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

std::string normalize_path(std::string_view path) {
  const bool absolute = !path.empty() && path.front() == '/';
  std::vector<std::string_view> parts;
  std::size_t ups = 0;  // leading ".." of a relative path
  std::size_t i = 0;
  while (i <= path.size()) {
    std::size_t end = path.find('/', i);
    if (end == std::string_view::npos) end = path.size();
    std::string_view part = path.substr(i, end - i);
    if (part == "..") {
      if (!parts.empty()) {
        parts.pop_back();
      } else if (!absolute) {
        ++ups;
      }
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    i = end + 1;
  }
  std::string out = absolute ? "/" : "";
  for (std::size_t k = 0; k < ups; ++k) out += "../";
  for (std::size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out += '/';
    out.append(parts[k]);
  }
  if (out.size() > 1 && out.back() == '/') out.pop_back();
  return out.empty() ? std::string(".") : out;
}

void Report::skip(long line_number, std::string_view url,
                  std::string_view reason) {
  skipped_.push_back({line_number, std::string(url), std::string(reason)});
}

void Report::transferred(const cache_record& record, const std::string& output,
                         bool is_page, int status,
                         const std::vector<transfer::LocalLink>& links) {
  // Status 1 is a source that could not be opened, unless a page broke off
  // inside a tag, which still wrote its output.
  bool wrote = status == 0 || (is_page && platform::exists(output) &&
                               platform::exists(record.cached_path));
  if (status == 1 && !wrote) {
    skip(record.line_number, record.url, "the cached file cannot be opened");
    return;
  }
  std::string key = normalize_path(output);
  auto [it, added] = output_index_.emplace(key, outputs_.size());
  if (added) outputs_.push_back({key, {}});
  outputs_[it->second].second.push_back(record.url);
  if (!is_page) return;

  Page page{key, {}};
  std::string dir = parent_of(key);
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
  std::string temporary = path + ".tmp";
  platform::TextWriter out;
  if (!out.open(temporary)) return Status::fatal(5, errno);
  out.write(text());
  if (!out.close(true)) {
    int error_number = out.error_number();
    platform::remove_file(temporary);
    return Status::fatal(5, error_number);
  }
  if (!platform::replace_file(temporary, path)) {
    int error_number = errno;
    platform::remove_file(temporary);
    return Status::fatal(5, error_number);
  }
  return Status::done();
}

Relocator::Relocator(std::string cachedir) : cachedir_(std::move(cachedir)) {
  std::vector<std::string> names;
  if (!platform::list_files(cachedir_, names)) return;
  for (std::string& name : names) {
    by_name_[fold(name)].push_back(std::move(name));
  }
}

bool Relocator::find(std::string& path) const {
  auto it = by_name_.find(fold(last_part(path)));
  if (it == by_name_.end() || it->second.size() != 1) return false;
  path = cachedir_ + "/" + it->second.front();
  return true;
}

}  // namespace veska::run
