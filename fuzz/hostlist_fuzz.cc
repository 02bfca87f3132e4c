// Fuzzes the hostlist store over real files: any bytes as BMLIST, then pages
// added from any URLs, then write_bookmark. Every loaded line is kept, every
// accepted page is listed once at its place in key order, and the rewritten
// file reads back as exactly the list held.
#include <fuzzer/FuzzedDataProvider.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "bookmark/bookmark_page.h"
#include "bookmark/hostlist.h"
#include "fuzz_check.h"
#include "naming/map_url.h"
#include "platform/fs.h"

namespace {

using veska::bookmark::Hostlist;
using veska::fuzz::check;

const std::string& work_dir();

// Removes the work folder when the fuzzer ends normally; after a finding it
// stays, with the files of the failing input.
void remove_work_dir() {
  std::vector<std::string> names;
  if (veska::platform::list_files(work_dir(), names)) {
    for (const std::string& name : names) {
      veska::platform::remove_file(work_dir() + "/" + name);
    }
  }
  ::rmdir(work_dir().c_str());
}

// One folder for the whole fuzzing process, in memory where there is one:
// every input rewrites the same few files, with an fsync each time.
const std::string& work_dir() {
  static const std::string dir = [] {
    std::string base =
        veska::platform::is_dir("/dev/shm") ? "/dev/shm" : "/tmp";
    std::string path = base + "/veska-hostlist-fuzz-XXXXXX";
    if (::mkdtemp(path.data()) == nullptr) std::abort();
    return path;
  }();
  static const bool cleaned_at_exit = std::atexit(remove_work_dir) == 0;
  static_cast<void>(cleaned_at_exit);
  return dir;
}

std::string read_file(const std::string& path) {
  std::string bytes;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  check(f != nullptr, "the rewritten file exists", path);
  char buf[65536];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
  std::fclose(f);
  return bytes;
}

void write_file(const std::string& path, std::string_view bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  check(f != nullptr, "the hostlist file can be written", path);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// The lines of a DOS text file, each with its newline where it has one.
VESKA_REFERENCE std::vector<std::string> reference_lines(std::string_view raw) {
  const std::string text = veska::fuzz::dos_translate(raw);
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t nl = text.find('\n', start);
    std::size_t end = nl == std::string::npos ? text.size() : nl + 1;
    lines.push_back(text.substr(start, end - start));
    start = end;
  }
  return lines;
}

VESKA_REFERENCE std::string_view reference_key(std::string_view entry) {
  std::size_t plus = entry.find('+');
  return plus == std::string_view::npos ? entry : entry.substr(plus);
}

// Whether `list` holds exactly `want`, in order.
VESKA_REFERENCE bool holds(const Hostlist& list,
                           const std::vector<std::string>& want) {
  if (list.count() != want.size()) return false;
  for (std::size_t i = 0; i < want.size(); ++i) {
    if (list.entry(i) != want[i]) return false;
  }
  return true;
}

// The store's addition, plainly: a key already listed is not added again;
// otherwise the entry goes after the last one (from the end) whose key is not
// greater. Returns the bytes it takes.
VESKA_REFERENCE std::size_t reference_add(std::vector<std::string>& list,
                                          const std::string& entry) {
  const std::string_view key = reference_key(entry);
  for (const std::string& listed : list) {
    if (reference_key(listed) == key) return 0;
  }
  std::size_t place = list.size();
  while (place > 0 && reference_key(list[place - 1]) > key) --place;
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(place), entry);
  return entry.size() + 1;
}

// The URL as a cache index can hold it: one field of one line.
std::string index_url(std::string url) {
  std::string cut;
  for (char c : url) {
    if (c == '\x1a') break;
    if (c != '\n' && c != '\t') cut += c;
  }
  if (cut.size() > 253) cut.resize(253);
  return cut;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  FuzzedDataProvider input(data, size);
  const int lst_mode = input.ConsumeIntegralInRange(0, 2);
  const int dir_link = input.ConsumeIntegralInRange(0, 1);
  const bool missing_file = input.ConsumeIntegralInRange(0, 15) == 0;
  // Sometimes a list just short of the 65,000 bytes past which additions are
  // refused: 17 bytes held for each line of filler.
  const std::size_t filler_lines =
      input.ConsumeIntegralInRange(0, 15) == 0
          ? input.ConsumeIntegralInRange<std::size_t>(3800, 3840)
          : 0;
  const std::string prefix =
      input.ConsumeBool() ? "file:///D|/WWW" : "file:///D|/W+W";
  std::string file;
  for (std::size_t i = 0; i < filler_lines; ++i) {
    char line[32];
    std::snprintf(line, sizeof line, "+FILL/F%07zu.HTM\n", i);
    file += line;
  }
  file += input.ConsumeRandomLengthString(8192);

  const std::string list_path = work_dir() + "/list";
  const std::string page_path = work_dir() + "/page.htm";
  if (missing_file) {
    veska::platform::remove_file(list_path);
    file.clear();
  } else {
    write_file(list_path, file);
  }

  Hostlist list;
  const veska::Status loaded = list.load_hostlist(list_path);
  check(loaded.ok(), "a readable file always loads");
  std::vector<std::string> want = reference_lines(file);
  check(holds(list, want), "every line is loaded as read, in file order");
  std::size_t in_use = 0;
  for (const std::string& line : want) in_use += line.size() + 1;
  check(list.bytes_in_use() == in_use, "bytes in use count every line");

  // Pages added the way a run adds them: from a record's URL, when its
  // last slot names a page.
  bool overflow = false;
  while (input.remaining_bytes() > 0 && want.size() < filler_lines + 40) {
    const std::string url = index_url(input.ConsumeRandomLengthString(300));
    const veska::naming::MappedUrl mapped =
        veska::naming::map_url(url, 3, dir_link);
    if (!mapped.has_host()) continue;
    const std::string& name = mapped.file_name();
    if (name.size() < 4 || name.compare(name.size() - 4, 4, ".HTM") != 0) {
      continue;
    }
    const std::string entry =
        veska::bookmark::make_hostlist_entry(mapped, lst_mode, prefix);
    check(!entry.empty() && entry.back() == '\n' &&
              entry.size() <= veska::bookmark::kMaxEntryLength,
          "an entry is one line that reads back whole", entry);
    check(reference_key(entry).substr(0, 1) == "+", "an entry has a key",
          entry);
    list.add_hostlist_entry(entry);

    if (in_use > veska::bookmark::kHostlistThreshold) {
      overflow = true;
    } else {
      in_use += reference_add(want, entry);
    }
    check(holds(list, want),
          "an accepted page is listed once, after the last key not greater",
          entry);
    check(list.hostlist_overflow() == overflow,
          "refused exactly past 65,000 bytes in use", entry);
  }

  veska::bookmark::BookmarkStyle style{page_path, list_path, "#553322",
                                       "#EEB033", "#E0D0B0", "#AA8866",
                                       "#ff2222"};
  const veska::Status written =
      veska::bookmark::write_bookmark(list, style, prefix);
  check(written.ok(), "the rewrite succeeds on a disk with room");

  // The file holds the list in order, each entry as stored; a hand-edited
  // last line without a newline gets one when an entry follows it.
  std::string file_want;
  std::vector<std::string> lines_want;
  for (std::size_t i = 0; i < want.size(); ++i) {
    std::string line = want[i];
    if (line.back() != '\n' && i + 1 < want.size()) line += '\n';
    file_want += line;
    lines_want.push_back(line);
  }
  const std::string rewritten = read_file(list_path);
  check(veska::fuzz::dos_translate(rewritten) == file_want,
        "the rewritten file holds the list", rewritten, file_want);
  Hostlist again;
  check(again.load_hostlist(list_path).ok(), "the rewritten file loads");
  check(holds(again, lines_want), "the rewritten file reads back as written",
        rewritten);

  const std::string page = read_file(page_path);
  check(page.size() >= 16 &&
            page.compare(page.size() - 16, 16, "</BODY>\n</HTML>\n") == 0,
        "the bookmark page is written whole", page);
  return 0;
}
