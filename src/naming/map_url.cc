// The URL mapper: splits a URL into slots, reduces the host, converts the
// path components to DOS names and adds "INDEX.HTM" for a directory.
#include "naming/map_url.h"

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

#include "naming/content_type.h"
#include "naming/dos_name.h"

namespace veska::naming {

namespace {
// The naming rules' extensions, in the order of the content type table.
constexpr std::size_t kKnownCount = [] {
  std::size_t n = 0;
  for (const ExtensionRow& row : kExtensionTable) n += row.naming_rule ? 1 : 0;
  return n;
}();
constexpr std::array<std::string_view, kKnownCount> kKnownExtensions = [] {
  std::array<std::string_view, kKnownCount> known{};
  std::size_t n = 0;
  for (const ExtensionRow& row : kExtensionTable) {
    if (row.naming_rule) known[n++] = row.extension;
  }
  return known;
}();
static_assert(kKnownCount == 53, "the naming rules know 53 extensions");
}  // namespace

std::span<const std::string_view> known_extensions() {
  return kKnownExtensions;
}

namespace {

constexpr std::string_view kIndexPage = "INDEX.HTM";
// Path pieces go no further than this slot, so an added "INDEX.HTM" always
// finds slot 19 free.
constexpr int kLastPieceSlot = kSlots - 2;

std::string& slot(MappedUrl& out, int n) {
  return out.component_table[static_cast<std::size_t>(n)];
}

// The pieces of a URL as views into it, before they are converted: nothing
// is copied until the piece's DOS name is written into its slot.
struct Pieces {
  std::array<std::string_view, kSlots> slots;
  int last = -1;
};

// The next slot, or slot 18 again once it is taken: the last piece (the
// file name) always survives, the directories between are lost.
void add_piece(Pieces& pieces, std::string_view piece) {
  if (pieces.last < kLastPieceSlot) ++pieces.last;
  pieces.slots[static_cast<std::size_t>(pieces.last)] = piece;
}

// Pieces stop at slot 18 and "INDEX.HTM" comes last when added, so this
// never writes past slot 19.
void add_index_page(Pieces& pieces) {
  ++pieces.last;
  pieces.slots[static_cast<std::size_t>(pieces.last)] = kIndexPage;
}

// Puts every piece between separators into the table. Empty pieces leave no
// trace, and neither does a piece ".": it names the current directory, so
// "./x.html" maps as "x.html" does (kept, it would become a folder "_" and
// the link would be dead). Returns whether a "." was dropped.
bool split_pieces(std::string_view url, Pieces& pieces) {
  bool dropped_dot = false;
  // Most URLs hold no backslash: then memchr finds each "/".
  const bool any_backslash = url.find('\\') != std::string_view::npos;
  std::size_t start = 0;
  while (start <= url.size()) {
    std::size_t end =
        any_backslash ? url.find_first_of("/\\", start) : url.find('/', start);
    if (end == std::string_view::npos) end = url.size();
    const std::string_view piece = url.substr(start, end - start);
    if (piece == ".") {
      dropped_dot = true;
    } else if (!piece.empty()) {
      add_piece(pieces, piece);
    }
    start = end + 1;
  }
  return dropped_dot;
}

// Only the last slot is searched; the fragment keeps its case.
void cut_fragment(Pieces& pieces, MappedUrl& out) {
  std::string_view& last = pieces.slots[static_cast<std::size_t>(pieces.last)];
  const std::size_t hash = last.find('#');
  if (hash == std::string_view::npos) return;
  out.fragment.assign(last.substr(hash));
  last = last.substr(0, hash);
}

bool has_scheme(std::string_view first) {
  return !first.empty() && first.back() == ':';
}

// "www..." loses everything up to its first "." (small letters, at the
// start only); then the host is cut at its first "." after a leading run of
// dots. A host with no such "." keeps its port; otherwise the port goes
// with the cut.
void reduce_host(std::string_view& host) {
  if (host.starts_with("www")) {
    const std::size_t dot = host.find('.');
    if (dot != std::string_view::npos) host.remove_prefix(dot + 1);
  }
  const std::size_t run_end = host.find_first_not_of('.');
  if (run_end == std::string_view::npos) return;
  const std::size_t cut = host.find('.', run_end);
  if (cut != std::string_view::npos) host = host.substr(0, cut);
}

// An extension of up to three characters packed with its length into one
// number, so the directory rule compares numbers, not strings (it runs for
// every link of every page).
constexpr std::uint32_t pack_extension(std::string_view extension) {
  std::uint32_t packed = static_cast<std::uint32_t>(extension.size()) << 24;
  for (std::size_t i = 0; i < extension.size() && i < 3; ++i) {
    packed |=
        static_cast<std::uint32_t>(static_cast<unsigned char>(extension[i]))
        << (8 * i);
  }
  return packed;
}

constexpr std::array<std::uint32_t, kKnownExtensions.size()> kPackedKnown = [] {
  std::array<std::uint32_t, kKnownExtensions.size()> packed{};
  for (std::size_t i = 0; i < packed.size(); ++i) {
    packed[i] = pack_extension(kKnownExtensions[i]);
  }
  return packed;
}();

// The directory rule's test: a converted name holds at most one "." (".."
// aside, whose text after the first "." is "." and so is not known).
bool has_known_extension(std::string_view name) {
  const std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view extension = name.substr(dot + 1);
  if (extension.size() > 3) return false;  // no known one is longer
  return std::find(kPackedKnown.begin(), kPackedKnown.end(),
                   pack_extension(extension)) != kPackedKnown.end();
}

}  // namespace

void map_url(std::string_view url, int sep_pos, int dir_link, MappedUrl& out) {
  const int old_last = out.last_component;
  out.last_component = -1;
  out.fragment.clear();
  out.index_below_name = false;
  Pieces pieces;
  if (!url.empty()) {
    // Only "/" counts as the first or last character, never a backslash.
    if (url.front() == '/') add_piece(pieces, {});
    const bool dropped_dot = split_pieces(url, pieces);
    // A trailing "/" names a folder; "." (or ".\") maps as "./" does.
    if (url.back() == '/' || (pieces.last < 0 && dropped_dot)) {
      add_index_page(pieces);
    }
  }
  // The slots past the new last one are left empty (MappedUrl's promise);
  // those before it are all written below.
  for (int k = std::max(pieces.last + 1, 0); k <= old_last; ++k) {
    slot(out, k).clear();
  }
  // Only backslashes: no slot to work on, the result stays empty.
  if (pieces.last < 0) return;

  cut_fragment(pieces, out);
  const bool scheme = has_scheme(pieces.slots[0]);
  if (scheme) {
    if (pieces.last >= 1) reduce_host(pieces.slots[1]);
    // A scheme and a host alone name the host's page.
    if (pieces.last == 1) add_index_page(pieces);
    slot(out, 0).assign(pieces.slots[0]);
  } else {
    dos_name(pieces.slots[0], sep_pos, slot(out, 0));
  }
  for (int i = 1; i <= pieces.last; ++i) {
    dos_name(pieces.slots[static_cast<std::size_t>(i)], sep_pos, slot(out, i));
  }
  out.last_component = pieces.last;

  // DIRLINK is on only when exactly 1.
  if (dir_link == 1 && !has_known_extension(slot(out, out.last_component))) {
    const std::string& last = slot(out, out.last_component);
    // Below a real name the page lies one folder deeper than its URL.
    out.index_below_name = !last.empty() && last != "..";
    ++out.last_component;
    slot(out, out.last_component).assign(kIndexPage);
  }
}

MappedUrl map_url(std::string_view url, int sep_pos, int dir_link) {
  MappedUrl result;
  map_url(url, sep_pos, dir_link, result);
  return result;
}

std::string MappedUrl::local_path() const {
  if (last_component == 0) return component_table[0];
  std::string path;
  for (int k = 1; k <= last_component; ++k) {
    if (k > 1) path += '/';
    path += component_table[static_cast<std::size_t>(k)];
  }
  return path;
}

}  // namespace veska::naming
