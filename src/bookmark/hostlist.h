// The hostlist: every page converted in bookmark mode, in this run and in
// earlier ones, kept in key order in the text file BMLIST.
#ifndef VESKA_BOOKMARK_HOSTLIST_H_
#define VESKA_BOOKMARK_HOSTLIST_H_

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "naming/map_url.h"
#include "platform/status.h"

namespace veska::platform {
class TextWriter;
}

namespace veska::bookmark {

// The block taken at run start, and the bytes in use past which additions
// are refused. The 300 bytes between them hold any entry that the program
// makes (at most 254 characters and its zero byte).
inline constexpr std::size_t kHostlistBlock = 65300;
inline constexpr std::size_t kHostlistThreshold = 65000;

// The longest entry that reads back from the file as one line: a piece of
// a line holds at most 254 characters, the newline included.
inline constexpr std::size_t kMaxEntryLength = 254;

// The key of an entry: from its first "+" to its end. An entry without a
// "+" (a hand-edited line) is key as a whole.
std::string_view entry_key(std::string_view entry);

// The host of an entry: the characters after its first "+" up to the next
// "/" or newline. Empty when the entry holds no "+".
std::string_view entry_host(std::string_view entry);

// Key order: bytes compared as unsigned values, a prefix first.
bool key_less(std::string_view a, std::string_view b);

// The hostlist entry of a page from its mapped URL: "+HOST/DIR/NAME.HTM\n",
// with `file_url_prefix` in front when `lst_mode` is exactly 0. Empty when
// the URL has no host slot (`last_component` below 1): such a page gets no
// entry. The prefix form falls back to the plain form, which has the same
// key and names the same page, when the prefix holds a "+" (the key would
// start inside it) or the entry would be longer than kMaxEntryLength (the
// next run would read it back in pieces).
std::string make_hostlist_entry(const naming::MappedUrl& url, int lst_mode,
                                std::string_view file_url_prefix);

// The same for a page whose path below LOGDIR is `local` ("HOST/DIR/A.HTM").
std::string make_hostlist_entry(std::string_view local, int lst_mode,
                                std::string_view file_url_prefix);

// The store for one run. Entries are kept in blocks that are never moved,
// so a stored entry stays where it was put for the whole run; the index
// alone carries the order.
class Hostlist {
 public:
  Hostlist();
  ~Hostlist();
  Hostlist(const Hostlist&) = delete;
  Hostlist& operator=(const Hostlist&) = delete;

  // Run start: takes the block, then reads BMLIST, every line stored
  // exactly as read, in file order, neither sorted nor tested. A missing
  // file is an empty list; it is not created here (the rewrite makes it),
  // but whether it could be is tried in its folder. The whole file is kept
  // however large it is. Status 0, or fatal 3 (cannot be opened, nor
  // created; also for an empty path), 4 (a read error: the rest of the file
  // would be lost at the rewrite), 9 (closing after loading failed) or 6
  // (memory).
  [[nodiscard]] Status load_hostlist(const std::string& bm_list);

  // Page added: takes in `entry` (as made by make_hostlist_entry) at its
  // place in key order, unless more than kHostlistThreshold bytes are in
  // use (refused, and the overflow flag is set) or an entry with the same
  // key is listed already. An empty entry is ignored.
  void add_hostlist_entry(std::string_view entry);

  // True once an addition has been refused for lack of room.
  bool hostlist_overflow() const { return refused_ > 0; }
  // How many additions were refused for lack of room.
  std::size_t refused_count() const { return refused_; }
  std::size_t count() const { return index_.size(); }
  // The entry at `index` in hostlist order, exactly as stored.
  std::string_view entry(std::size_t index) const { return index_[index]; }
  // The sum of (length + 1) over every stored entry.
  std::size_t bytes_in_use() const { return in_use_; }

  // The rewrite of BMLIST at run end, in three steps. begin_rewrite opens
  // a replacement of `bm_list` (of the file it names when it is a link;
  // false, errno set, when it cannot) and writes every entry into it in
  // index order; finish_rewrite puts it in place, synced, keeping the old
  // file's permissions; abandon_rewrite removes it. Until then the old file
  // stays untouched.
  [[nodiscard]] bool begin_rewrite(const std::string& bm_list);
  [[nodiscard]] Status finish_rewrite();
  void abandon_rewrite();

  // Fatal-error point: removes a half-written new hostlist file, frees the
  // blocks and the index. Safe before load_hostlist and more than once.
  void release_hostlist();

 private:
  // Copies `text` and a zero byte into the blocks; false without memory.
  bool store(std::string_view text, std::string_view& stored);
  // The duplicate test: whether an entry of `key` is listed.
  bool listed(std::string_view key) const;
  // Lists `entry`, stored, at `place` in the index and its key in keys_.
  void list(std::size_t place, std::string_view entry);
  // Puts `key`, not yet there, into keys_, which has room.
  void put_key(std::string_view key);

  std::vector<std::unique_ptr<char[]>> blocks_;
  std::size_t block_size_ = 0;  // of the last block
  std::size_t block_used_ = 0;  // of the last block
  std::vector<std::string_view> index_;
  // The key of every listed entry (entry_key), by hash: open addressing
  // over views into the blocks, a null view free, grown by doubling, so
  // that the test costs one look-up, not a walk of the list.
  std::vector<std::string_view> keys_;
  std::size_t in_use_ = 0;
  std::size_t refused_ = 0;

  std::unique_ptr<platform::TextWriter> rewrite_;
};

}  // namespace veska::bookmark
#endif  // VESKA_BOOKMARK_HOSTLIST_H_
