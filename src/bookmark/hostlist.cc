// The hostlist store: loading BMLIST, adding pages in key order without
// duplicates, and the safe rewrite of the file at run end.
#include "bookmark/hostlist.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstring>
#include <functional>
#include <new>

#include "platform/dos_text.h"
#include "platform/fs.h"

namespace veska::bookmark {
namespace {

// Room for the positions of a hostlist of the usual size without growing.
constexpr std::size_t kIndexSlots = 1200;

}  // namespace

std::string_view entry_key(std::string_view entry) {
  std::size_t plus = entry.find('+');
  return plus == std::string_view::npos ? entry : entry.substr(plus);
}

std::string_view entry_host(std::string_view entry) {
  std::size_t plus = entry.find('+');
  if (plus == std::string_view::npos) return {};
  std::string_view rest = entry.substr(plus + 1);
  return rest.substr(0, rest.find_first_of("/\n"));
}

bool key_less(std::string_view a, std::string_view b) {
  std::size_t n = std::min(a.size(), b.size());
  int order = n == 0 ? 0 : std::memcmp(a.data(), b.data(), n);  // unsigned
  return order < 0 || (order == 0 && a.size() < b.size());
}

std::string make_hostlist_entry(const naming::MappedUrl& url, int lst_mode,
                                std::string_view file_url_prefix) {
  if (!url.has_host()) return {};
  return make_hostlist_entry(url.local_path(), lst_mode, file_url_prefix);
}

std::string make_hostlist_entry(std::string_view local, int lst_mode,
                                std::string_view file_url_prefix) {
  if (local.empty()) return {};
  std::string plain = "+";
  plain += local;
  plain += '\n';
  // A prefix that holds a "+" would move the key into the prefix, and an
  // entry too long for one line would come back in pieces next run; the
  // plain form names the same page under the same key.
  if (lst_mode != 0 || file_url_prefix.find('+') != std::string_view::npos ||
      file_url_prefix.size() + plain.size() > kMaxEntryLength) {
    return plain;
  }
  std::string entry(file_url_prefix);
  entry += plain;
  return entry;
}

Hostlist::Hostlist() = default;

Hostlist::~Hostlist() { release_hostlist(); }

bool Hostlist::store(std::string_view text, std::string_view& stored) {
  // A loaded file may outgrow the first block; a further block is taken
  // then, so no entry ever moves.
  if (blocks_.empty() || block_size_ - block_used_ < text.size() + 1) {
    std::size_t size = std::max(kHostlistBlock, text.size() + 1);
    std::unique_ptr<char[]> block(new (std::nothrow) char[size]);
    if (!block) return false;
    blocks_.push_back(std::move(block));
    block_size_ = size;
    block_used_ = 0;
  }
  char* at = blocks_.back().get() + block_used_;
  text.copy(at, text.size());
  at[text.size()] = '\0';
  block_used_ += text.size() + 1;
  in_use_ += text.size() + 1;
  stored = std::string_view(at, text.size());
  return true;
}

Status Hostlist::load_hostlist(const std::string& bm_list) {
  release_hostlist();
  // The block first, as the run has always taken it.
  std::unique_ptr<char[]> block(new (std::nothrow) char[kHostlistBlock]);
  if (!block) return Status::fatal(FatalCode::kMemory, ENOMEM);
  blocks_.push_back(std::move(block));
  block_size_ = kHostlistBlock;
  block_used_ = 0;
  index_.reserve(kIndexSlots);

  if (bm_list.empty()) return Status::fatal(FatalCode::kOpenFile, ENOENT);
  platform::TextReader reader;
  if (!reader.open(bm_list)) {
    // Only a missing file is created: a file that exists but cannot be
    // read (no permission) must not be emptied.
    int error_number = errno;
    if (error_number != ENOENT)
      return Status::fatal(FatalCode::kOpenFile, error_number);
    // The file is made only by the rewrite, so a run that ends before it
    // leaves none; that it can be made is known now, where the error
    // belongs. The trial file has no name (or is removed at once).
    platform::ReplacementFile trial;
    if (!trial.open(bm_list)) return Status::fatal(FatalCode::kOpenFile, errno);
    trial.abandon();
    return Status::done();
  }

  // A line longer than one piece (hand-edited; the program writes none) is
  // joined back into one entry, so it keeps its place and form in the file
  // and links whole on the page. A blank line, a line without "+" and a
  // last line without a newline are stored as they stand; the page writer
  // decides what it shows of them.
  std::string piece;
  std::string line;
  bool more = true;
  while (more) {
    line.clear();
    while ((more = reader.read_piece(piece))) {
      line += piece;
      if (line.back() == '\n') break;
    }
    if (line.empty()) break;
    std::string_view stored;
    if (!store(line, stored)) return Status::fatal(FatalCode::kMemory, ENOMEM);
    list(index_.size(), stored);
  }
  if (reader.failed()) {
    // Going on with part of the file would cost the rest at the rewrite.
    return Status::fatal(FatalCode::kRead, reader.error_number());
  }
  if (!reader.close()) return Status::fatal(FatalCode::kClose, errno);
  return Status::done();
}

void Hostlist::add_hostlist_entry(std::string_view entry) {
  if (entry.empty()) return;
  // The threshold comes before the duplicate test, so past it every page
  // sets the flag, a listed one too.
  if (in_use_ > kHostlistThreshold) {
    ++refused_;
    return;
  }
  std::string_view key = entry_key(entry);
  if (listed(key)) return;
  // The place is found from the end: after the last entry whose key is
  // not greater. In an unsorted hand-edited file that is not necessarily
  // the sorted place, and the file's order is kept as it is.
  std::size_t place = index_.size();
  while (place > 0 && key_less(key, entry_key(index_[place - 1]))) --place;
  std::string_view stored;
  if (!store(entry, stored)) {
    ++refused_;  // no memory for it: refused like an entry past the
    return;      // threshold, and reported the same way
  }
  list(place, stored);
}

bool Hostlist::listed(std::string_view key) const {
  if (keys_.empty()) return false;
  const std::size_t mask = keys_.size() - 1;
  for (std::size_t i = std::hash<std::string_view>{}(key)&mask;
       keys_[i].data() != nullptr; i = (i + 1) & mask) {
    if (keys_[i] == key) return true;
  }
  return false;
}

void Hostlist::put_key(std::string_view key) {
  const std::size_t mask = keys_.size() - 1;
  std::size_t i = std::hash<std::string_view>{}(key)&mask;
  while (keys_[i].data() != nullptr) i = (i + 1) & mask;
  keys_[i] = key;
}

void Hostlist::list(std::size_t place, std::string_view entry) {
  index_.insert(index_.begin() + static_cast<std::ptrdiff_t>(place), entry);
  // A duplicate of a loaded file's is listed too but needs no second key.
  const std::string_view key = entry_key(entry);
  if (listed(key)) return;
  if (2 * index_.size() > keys_.size()) {
    keys_.assign(std::bit_ceil(std::max<std::size_t>(64, 4 * index_.size())),
                 {});
    for (std::string_view listed_entry : index_) {
      const std::string_view k = entry_key(listed_entry);
      if (!listed(k)) put_key(k);
    }
    return;
  }
  put_key(key);
}

bool Hostlist::begin_rewrite(const std::string& bm_list) {
  abandon_rewrite();
  rewrite_ = std::make_unique<platform::TextWriter>();
  if (!rewrite_->open_replacing(bm_list)) {
    int error_number = errno;
    rewrite_.reset();
    errno = error_number;
    return false;
  }
  for (std::size_t i = 0; i < index_.size(); ++i) {
    std::string_view entry = index_[i];
    rewrite_->write(entry);
    // Only a hand-edited last line lacks its newline; when an entry has
    // come after it, a newline keeps the two from running into one line.
    if (!entry.empty() && entry.back() != '\n' && i + 1 < index_.size()) {
      rewrite_->put('\n');
    }
  }
  return true;
}

Status Hostlist::finish_rewrite() {
  if (!rewrite_) return Status::fatal(FatalCode::kWrite, EBADF);
  // The data reaches the disk before the rename makes it the hostlist.
  const bool written = rewrite_->close(/*sync=*/true);
  const int error_number = rewrite_->error_number();
  rewrite_.reset();
  if (!written) return Status::fatal(FatalCode::kWrite, error_number);
  return Status::done();
}

void Hostlist::abandon_rewrite() {
  if (rewrite_) rewrite_->abandon();
  rewrite_.reset();
}

void Hostlist::release_hostlist() {
  abandon_rewrite();
  index_.clear();
  index_.shrink_to_fit();
  std::vector<std::string_view>().swap(keys_);
  blocks_.clear();
  block_size_ = block_used_ = 0;
  in_use_ = 0;
}

}  // namespace veska::bookmark
