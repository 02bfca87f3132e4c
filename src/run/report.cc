// The run report.
#include "run/report.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <filesystem>
#include <system_error>
#include <unordered_map>

#include "naming/ascii.h"
#include "naming/url_path.h"
#include "platform/dos_text.h"
#include "platform/fs.h"
#include "run/settings.h"
#include "run/transfer_record.h"

namespace veska::run {
namespace {

using naming::normalize_path;

// An output path's entry is one a record, a link target's one a link: the
// outputs' runs are smaller.
constexpr std::size_t kOutputRunBytes = kSpillRunBytes / 4;
// The payload of a link heard after its page started over.
constexpr std::string_view kAgain = "1";

// What the keys of both spills begin with: LOGDIR, as they spell it.
std::string tree_prefix(const std::string& logdir) {
  // The prefix goes through normalize_path as the keys do, or the two could differ in spelling.
  // The slash at its end makes it stop at a whole folder name, and a folder that already ends in
  // one gets no second.
  std::string prefix = normalize_path(logdir);
  if (!prefix.ends_with('/')) prefix += '/';
  return prefix;
}

}  // namespace

// The class declares logdir_ before both spills, so it is set by the time tree_prefix reads it.
// The parameter has been moved from by then, which is why the spills take the member; reordering
// the members would break this.
Report::Report(std::string logdir, const std::string& path)
    : logdir_(std::move(logdir)),
      links_(path, kSpillRunBytes, tree_prefix(logdir_)),
      outputs_(path, kOutputRunBytes, tree_prefix(logdir_)) {}

void Report::skip(const index::CacheRecord& record, std::string_view reason,
                  bool unsafe) {
  skipped_.push_back(
      {record.number, record.form, record.url, std::string(reason), unsafe});
}

std::string Report::where(const Skipped& s) {
  return (s.form == index::IndexForm::kText ? "  line " : "  record ") +
         std::to_string(s.number) + ": ";
}

void Report::name_file(std::string path) {
  if (path.empty()) return;
  // A refused record's path is as the index wrote it, "\" and all.
  slash_path(path);
  // Kept unsorted and with duplicates, as several records may name one file; unnamed_files_section
  // sorts the hashes before it searches them. It hashes the normalized path in the same way, and a
  // change to one side alone would list named files as unnamed.
  named_files_.push_back(std::hash<std::string>{}(normalize_path(path)));
}

// A refused record still names its cached file, so that file does not turn up among those no
// record names.
void Report::refused(const RecordJob& job) {
  name_file(job.record.cached_path);
  skip(job.record, job.placement.refusal.reason,
       job.placement.refusal.kind == RefusalKind::kUnsafe);
}

// Names and renames are noted before the status is looked at, so a record whose cached file could
// not be opened still claims that file. Past that point the record counts as either converted or
// copied and becomes a version of its output path.
void Report::transferred(const RecordJob& job) {
  const index::CacheRecord& record = job.record;
  const std::string& output = job.output;
  name_file(record.cached_path);
  // When the bytes came from another path than the index gives, both paths count as named.
  if (job.source != record.cached_path) name_file(job.source);
  if (job.placement.renamed) renamed_.push_back({output, record.url});
  if (job.status.is_no_source()) {
    const platform::FileKind kind = job.written.source_kind;
    if (kind == platform::FileKind::kRegular) {
      skip(record, "the cached file cannot be opened");
    } else {
      skip(record, "the cached file is " +
                       std::string(platform::kind_name(kind)) + ", not a file");
    }
    // Leaving here gives the sequence no version: is_last_ stays false for it, and links heard
    // under it are not counted.
    return;
  }
  const bool is_page = job.converted;
  ++(is_page ? converted_ : copied_);
  if (job.relocated) ++relocated_;
  if (job.status.is_ended_inside_tag()) {
    ended_inside_tag_.push_back({output, record.url});
  }
  if (job.cut_at_ctrl_z) cut_at_ctrl_z_.push_back({output, record.url});
  // Records are heard in order, so the latest sequence sets the bound. After sequences 0 and 2 it
  // is 3, and the gap at 1 stays false in is_last_.
  versions_ = job.sequence + 1;
  outputs_.add(normalize_path(output), job.sequence, record.url);
}

// Called before the record's outcome is known, so it stores each link under the page's sequence
// and judges nothing. missing_targets later drops the links whose page is not the last version of
// its path.
void Report::page_links(std::uint32_t sequence, std::string_view output,
                        const std::vector<transfer::LocalLink>& links) {
  const std::string dir = platform::folder_of(normalize_path(output));
  // Each target goes to the spill as it is resolved: a worker holds no copy
  // of a page's links, which would count once for every worker.
  const std::lock_guard lock(links_mutex_);
  // Looked up under the same lock as the adds, so all links of one call carry the same mark.
  const std::string_view again =
      restarted_.contains(sequence) ? kAgain : std::string_view();
  for (const transfer::LocalLink& link : links) {
    // A link from the root starts at LOGDIR, another at the folder of its page. For a page
    // LOGDIR/H/P2.HTM, "GONE.GIF" becomes LOGDIR/H/GONE.GIF, while "X/ALL.GIF" from the root
    // becomes LOGDIR/X/ALL.GIF. The member string is reused so that its buffer can serve the next
    // link.
    link_target_ = link.from_root ? logdir_ : dir;
    link_target_ += '/';
    link_target_ += link.path;
    links_.add(normalize_path(link_target_), sequence, again);
  }
}

// Must be heard before the links of the new start. Those already in the spill are not removed:
// they have an empty payload, and missing_targets passes over them once the sequence is in this
// set.
void Report::page_restarted(std::uint32_t sequence) {
  const std::lock_guard lock(links_mutex_);
  restarted_.insert(sequence);
}

// Reads the outputs grouped by path and, within a path, by rising version. A path written by
// versions 0 and 4 sets is_last_[4] and gives one collision, placed by its first version 0, with
// both URLs below it. A path with a single version is marked too but not listed.
Status Report::collisions(std::string& out) {
  // A path's versions come in order: each group's last is in the tree.
  struct Collision {
    std::uint32_t first;
    std::string text;
  };
  std::vector<Collision> found;
  is_last_.assign(versions_, false);
  std::string path;
  std::string urls;
  std::size_t count = 0;
  std::uint32_t first = 0;
  std::uint32_t last = 0;
  // Runs at each change of path and once more after the merge, since no later key closes the final
  // group. The test for zero covers the first call, and a run without outputs.
  auto close_group = [&] {
    if (count == 0) return;
    is_last_[last] = true;
    if (count > 1) found.push_back({first, "  " + path + "\n" + urls});
  };
  Status merged = outputs_.merge(
      [&](std::string_view key, std::uint32_t version, std::string_view url) {
        if (count == 0 || key != path) {
          close_group();
          path.assign(key);
          urls.clear();
          count = 0;
          first = version;
        }
        ++count;
        last = version;
        urls += "    ";
        urls += url;
        urls += "\n";
      });
  if (merged.is_fatal()) return merged;
  close_group();
  // Listed in the order their paths were first written.
  std::sort(
      found.begin(), found.end(),
      [](const Collision& a, const Collision& b) { return a.first < b.first; });
  // Counts paths, not the records that met on them. write_text puts the number in the head of the
  // report.
  collisions_ = found.size();
  out = "\nCollisions: " + std::to_string(found.size()) + "\n";
  for (const Collision& c : found) out += c.text;
  return Status::done();
}

// Needs is_last_ from collisions(). It merges the links grouped by target, counts those of pages
// still in the tree, and looks on the disk once for each target with a counted link. Pages 0 and 2
// both linking a missing GONE.GIF give one target with 2 links, the first from page 0.
Status Report::missing_targets(std::string& out) {
  // The listed ones: the most links first, then by name.
  auto listed_before = [](const Missing& a, const Missing& b) {
    return a.links != b.links ? a.links > b.links : a.target < b.target;
  };
  // A heap whose top is the one listed last, so it leaves first.
  std::vector<Missing> listed;
  std::size_t targets = 0;
  std::size_t links = 0;
  Missing group{"", 0, 0};
  bool in_group = false;
  auto close_group = [&] {
    // A target linked only from void or replaced pages has no counted links, and is dropped before
    // the disk is asked.
    if (!in_group || group.links == 0 || platform::exists(group.target)) {
      return;
    }
    // Added up before the heap drops an entry, so the totals in the title cover the targets that
    // are not listed too.
    ++targets;
    links += group.links;
    listed.push_back(group);
    std::push_heap(listed.begin(), listed.end(), listed_before);
    // The new target goes in first and then the worst leaves, which may be the new one itself. The
    // heap so holds at most kListed + 1 entries, however many targets are missing.
    if (listed.size() > kListed) {
      std::pop_heap(listed.begin(), listed.end(), listed_before);
      listed.pop_back();
    }
  };
  Status merged =
      links_.merge([&](std::string_view target, std::uint32_t version,
                       std::string_view again) {
        // The flag is needed beside the comparison because group.target starts out empty, which
        // does not yet stand for a group.
        if (!in_group || target != group.target) {
          close_group();
          group.target.assign(target);
          group.links = 0;
          in_group = true;
        }
        // A version past the last heard: a record the run took back.
        if (version >= is_last_.size() || !is_last_[version]) return;
        // Heard before its page started over.
        if (again.empty() && restarted_.contains(version)) return;
        // Versions come in order: the first counted is the first page.
        if (group.links++ == 0) group.first_version = version;
      });
  if (merged.is_fatal()) return merged;
  close_group();
  // Sorting by the heap's own order turns it into the order of the list, the most linked target
  // first.
  std::sort_heap(listed.begin(), listed.end(), listed_before);
  // The paths of the listed targets' first pages, in one more pass.
  std::unordered_map<std::uint32_t, std::string> page_paths;
  // Several targets may share a first page; emplace keeps one entry for each version, and the pass
  // below fills it once for all of them.
  for (const Missing& m : listed) page_paths.emplace(m.first_version, "");
  merged = outputs_.merge(
      [&](std::string_view path, std::uint32_t version, std::string_view) {
        if (auto it = page_paths.find(version); it != page_paths.end()) {
          it->second.assign(path);
        }
      });
  if (merged.is_fatal()) return merged;

  out = "\nMissing targets: " + std::to_string(targets) + " (" +
        std::to_string(links) + (links == 1 ? " link)\n" : " links)\n");
  std::size_t listed_links = 0;
  for (const Missing& m : listed) {
    listed_links += m.links;
    out += "  " + m.target + "\n    " + std::to_string(m.links) +
           (m.links == 1 ? " link" : " links") + ", the first from " +
           page_paths[m.first_version] + "\n";
  }
  // The rest is the totals less what was listed: 1003 missing targets leave "and 3 more targets",
  // with the links of those three.
  if (targets > listed.size()) {
    out += "  and " + std::to_string(targets - listed.size()) +
           " more targets (" + std::to_string(links - listed_links) +
           " links)\n";
  }
  return Status::done();
}

namespace {

// What a file's first bytes say it is.
std::string_view file_type(const std::string& path) {
  // A file that cannot be opened leaves `have` at 0, so that no test below matches and the answer
  // is "other".
  std::array<unsigned char, 64> head{};
  std::size_t have = 0;
  platform::BinaryFile file;
  if (file.open_read(path)) {
    // A read may give fewer bytes than asked, so it is repeated until the buffer is full or the
    // file ends or fails.
    while (have < head.size()) {
      const std::int64_t got =
          file.read(head.data() + have, head.size() - have);
      if (got <= 0) break;
      have += static_cast<std::size_t>(got);
    }
  }
  const std::string_view bytes(reinterpret_cast<const char*>(head.data()),
                               have);
  if (bytes.starts_with("GIF87a") || bytes.starts_with("GIF89a")) return "GIF";
  if (bytes.starts_with("\xFF\xD8\xFF")) return "JPEG";
  if (bytes.starts_with("\x89PNG\r\n\x1A\n")) return "PNG";
  // A page begins with a tag or a comment, after blanks and a byte order
  // mark.
  std::size_t at = bytes.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  while (at < have && (head[at] == ' ' || head[at] == '\t' ||
                       head[at] == '\r' || head[at] == '\n')) {
    ++at;
  }
  // Two bytes must be left, as the one after "<" decides: "<h" and "<!" pass, "<?" does not.
  // Blanks that fill all 64 bytes also end as "other".
  if (at + 1 < have && head[at] == '<' &&
      (naming::is_ascii_letter(head[at + 1]) || head[at + 1] == '!')) {
    return "HTML";
  }
  return "other";
}

// An index file of the cache, of this form or another: at its top, named as
// CacheIndex looks for them.
bool is_index_name(int depth, const std::filesystem::directory_entry& entry) {
  // The walk gives depth 0 to entries right in the cache folder; a file of the same name in a
  // subfolder is an ordinary file.
  if (depth != 0) return false;
  const std::string name =
      naming::ascii_upper(entry.path().filename().generic_string());
  return std::find(std::begin(index::kIndexNames), std::end(index::kIndexNames),
                   name) != std::end(index::kIndexNames);
}

// True when `path` is `folder` or below it.
bool is_below(std::string_view path, std::string_view folder) {
  // A bare prefix is not enough: "out/www" holds "out/www/a" but not "out/www2". The size is
  // compared before the next character is read, and the last test serves a folder such as "/",
  // whose slash is already within the prefix.
  return path.starts_with(folder) &&
         (path.size() == folder.size() || path[folder.size()] == '/' ||
          folder.ends_with('/'));
}

}  // namespace

// Walks the cache folder and keeps the files that no test explains, the first kListed by path in a
// heap and the others as a count and a sum of bytes. It also sets unnamed_count_, so it must run
// before write_text.
std::string Report::unnamed_files_section(const std::string& report_path) {
  std::vector<Unnamed> listed;  // a heap: the last path on top
  auto path_before = [](const Unnamed& a, const Unnamed& b) {
    return a.path < b.path;
  };
  std::uintmax_t bytes = 0;
  unnamed_count_ = 0;
  const std::string logdir = normalize_path(logdir_);
  const std::string index_path = normalize_path(index_path_);
  const std::string report = normalize_path(report_path);
  // The binary search below needs this order, so all records must have been heard by now.
  std::sort(named_files_.begin(), named_files_.end());
  std::error_code error;
  // Links are not followed, into folders or to files: the cache is what
  // its folders hold.
  std::filesystem::recursive_directory_iterator walk(
      std::filesystem::path(cachedir_.empty() ? "." : cachedir_),
      std::filesystem::directory_options::skip_permission_denied, error);
  for (const std::filesystem::recursive_directory_iterator end;
       !error && walk != end; walk.increment(error)) {
    const std::filesystem::directory_entry& entry = *walk;
    // is_regular_file follows a symbolic link and would accept a link to a file, hence the second
    // test.
    if (!entry.is_regular_file(error) || entry.is_symlink(error)) continue;
    std::string path = normalize_path(entry.path().generic_string());
    if (std::binary_search(named_files_.begin(), named_files_.end(),
                           std::hash<std::string>{}(path)) ||
        path == index_path || path == report || is_below(path, logdir) ||
        is_index_name(walk.depth(), entry)) {
      continue;
    }
    const std::uintmax_t size = entry.file_size(error);
    // A file whose size cannot be read is left out of both the count and the bytes, and the walk
    // goes on.
    if (error) {
      error.clear();
      continue;
    }
    ++unnamed_count_;
    bytes += size;
    // With a full list, a path that does not come before the last one listed is only counted. One
    // that does goes in, and the last one leaves.
    if (listed.size() == kListed && !(path < listed.front().path)) continue;
    listed.push_back({std::move(path), size, {}});
    std::push_heap(listed.begin(), listed.end(), path_before);
    if (listed.size() > kListed) {
      std::pop_heap(listed.begin(), listed.end(), path_before);
      listed.pop_back();
    }
  }
  std::sort_heap(listed.begin(), listed.end(), path_before);
  std::string out =
      "\nFiles in CACHEDIR no record names: " + std::to_string(unnamed_count_) +
      " (" + std::to_string(bytes) + " bytes)\n";
  std::uintmax_t listed_bytes = 0;
  // The type is read here and not during the walk, so at most kListed files are opened.
  for (Unnamed& u : listed) {
    listed_bytes += u.size;
    out += "  " + u.path + ": " + std::to_string(u.size) + " bytes, " +
           std::string(file_type(u.path)) + "\n";
  }
  if (unnamed_count_ > listed.size()) {
    out += "  and " + std::to_string(unnamed_count_ - listed.size()) +
           " more files (" + std::to_string(bytes - listed_bytes) + " bytes)\n";
  }
  return out;
}

// The head of the report uses collisions_ and unnamed_count_, so the sections passed in must have
// been made before this runs.
void Report::write_text(platform::TextWriter& out,
                        const std::string& collisions,
                        const std::string& missing,
                        const std::string& unnamed) const {
  const std::size_t count = collisions_;
  out.write("VESKA run report\n\nRecords: " + std::to_string(records_read_) +
            " read, " + std::to_string(converted_) + " converted, " +
            std::to_string(copied_) + " copied, " + std::to_string(relocated_) +
            " found by RELOCATE, " + std::to_string(skipped_.size()) +
            " not transferred, " + std::to_string(count) + " collisions\n" +
            "Files in CACHEDIR no record names: " +
            std::to_string(unnamed_count_) + "\n");
  out.write(collisions);
  // Left out when nothing was renamed, whereas the lists below keep their title with a count of 0.
  if (!renamed_.empty()) {
    out.write("\nRenamed (another URL had the name first): " +
              std::to_string(renamed_.size()) + "\n");
    for (const Partial& r : renamed_) {
      out.write("  " + r.output + "\n    " + r.url + "\n");
    }
  }
  out.write(missing);

  out.write("\nSkipped records: " + std::to_string(skipped_.size()) + "\n");
  std::size_t unsafe = 0;
  for (const Skipped& s : skipped_) {
    out.write(where(s) + s.url + ": " + s.reason + "\n");
    // Counted on this pass because the title of the unsafe section needs the number before its
    // lines. Those records appear in both lists.
    if (s.unsafe) ++unsafe;
  }
  auto partial = [&out](std::string_view title,
                        const std::vector<Partial>& pages) {
    out.write("\n");
    out.write(title);
    out.write(": " + std::to_string(pages.size()) + "\n");
    for (const Partial& p : pages)
      out.write("  " + p.output + "\n    " + p.url + "\n");
  };
  partial("Pages that ended inside a tag (written in part)", ended_inside_tag_);
  partial("Pages cut at a Ctrl-Z (the bytes after it are not in the copy)",
          cut_at_ctrl_z_);
  out.write("\nHostlist entries refused (over 65,000 bytes): " +
            std::to_string(refused_entries_.size()) + "\n");
  for (const std::string& entry : refused_entries_) {
    out.write("  ");
    // Just the first line of the entry is shown. Without a line break find gives npos, and substr
    // then takes the whole entry.
    out.write(std::string_view(entry).substr(0, entry.find('\n')));
    out.write("\n");
  }
  out.write("\nRecords refused for an unsafe path: " + std::to_string(unsafe) +
            "\n");
  for (const Skipped& s : skipped_) {
    if (!s.unsafe) continue;
    out.write(where(s) + s.url + ": " + s.reason + "\n");
  }
  out.write("\nTemporaries of stopped runs removed: " +
            std::to_string(temporaries_removed_) + "\n");
  out.write(unnamed);
  for (const index::IndexSection& section : index_sections_) {
    out.write("\n" + section.title + ": " +
              std::to_string(section.lines.size()) + "\n");
    for (const std::string& line : section.lines) out.write("  " + line + "\n");
  }
}

Status Report::write(const std::string& path) {
  // Both bounded sections are made before the report's own temporary file
  // stands in a folder they look at.
  std::string collided;
  // Comes first because it sizes and fills is_last_. With that still empty, missing_targets would
  // pass over all links and report none missing.
  if (Status listed = collisions(collided); listed.is_fatal()) return listed;
  std::string missing;
  if (Status listed = missing_targets(missing); listed.is_fatal()) {
    return listed;
  }
  const std::string unnamed = unnamed_files_section(path);
  platform::TextWriter out;
  if (!out.open_replacing(path)) {
    // errno is read right after the failed open, before another call can change it.
    return Status::fatal(FatalCode::kWrite, errno);
  }
  write_text(out, collided, missing, unnamed);
  // write_text looks at no result of its writes, so this is where a failure while writing can
  // still be told.
  if (!out.close(/*sync=*/true)) {
    return Status::fatal(FatalCode::kWrite, out.error_number());
  }
  return Status::done();
}

}  // namespace veska::run
