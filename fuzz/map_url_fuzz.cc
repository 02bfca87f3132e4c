// Fuzzes map_url with any URL, SEPPOS and DIRLINK: the table stays within
// its 20 slots, every slot is a finished DOS name of at most 12 characters
// (slot 0 of a URL with a scheme aside), no slot holds a separator, and the
// result does not depend on what an earlier call left in the table.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "naming/dos_name.h"
#include "naming/map_url.h"

namespace {

using veska::fuzz::check;
using veska::naming::MappedUrl;

bool is_separator(char c) { return c == '/' || c == '\\'; }

// The pieces between separators that name something: neither empty nor ".".
std::vector<std::string_view> named_pieces(std::string_view url) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= url.size(); ++i) {
    if (i < url.size() && !is_separator(url[i])) continue;
    std::string_view piece = url.substr(start, i - start);
    if (!piece.empty() && piece != ".") pieces.push_back(piece);
    start = i + 1;
  }
  return pieces;
}

bool has_known_extension(std::string_view name) {
  std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) return false;
  const auto known = veska::naming::known_extensions();
  return std::find(known.begin(), known.end(), name.substr(dot + 1)) !=
         known.end();
}

std::string slot_text(const MappedUrl& m) {
  std::string text = std::to_string(m.last_component) + ":";
  for (int k = 0; k <= m.last_component; ++k) {
    text += "[" + m.component_table[static_cast<std::size_t>(k)] + "]";
  }
  return text + m.fragment;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data,
                                      std::size_t size) {
  if (size == 0) return 0;
  const int sep_pos = static_cast<int>(data[0] % 10) - 1;
  const int dir_link = (data[0] / 10) % 3;  // 0, 1, and 2 acting as 0
  const std::string_view url(reinterpret_cast<const char*>(data) + 1, size - 1);

  const MappedUrl mapped = veska::naming::map_url(url, sep_pos, dir_link);
  const int last = mapped.last_component;
  const std::string shown = slot_text(mapped);
  check(last >= -1 && last < veska::naming::kSlots,
        "last_component stays within the table", shown);
  for (int k = last + 1; k < veska::naming::kSlots; ++k) {
    check(mapped.component_table[static_cast<std::size_t>(k)].empty(),
          "slots after the last are empty", shown);
  }
  check(mapped.fragment.empty() || mapped.fragment[0] == '#',
        "a fragment begins with #", mapped.fragment);
  check(mapped.fragment.find_first_of("/\\") == std::string::npos,
        "a fragment holds no separator", mapped.fragment);

  const std::vector<std::string_view> pieces = named_pieces(url);
  const bool from_root = !url.empty() && url[0] == '/';
  // Slot 0 of a URL with a scheme: its first piece, less a fragment when it
  // is also the last slot (no "/" at the end adds "INDEX.HTM" after it).
  std::string_view first = pieces.empty() ? std::string_view() : pieces[0];
  if (pieces.size() == 1 && url.back() != '/') {
    first = first.substr(0, first.find('#'));
  }
  const bool scheme = !from_root && !first.empty() && first.back() == ':';
  // One slot for each piece (and the empty slot 0 of a root URL), with no
  // more than 19 for pieces, and perhaps one "INDEX.HTM".
  const int filled =
      std::min<int>(static_cast<int>(pieces.size()) + (from_root ? 1 : 0),
                    veska::naming::kSlots - 1) -
      1;
  // A scheme alone with a final "/" ("http://") is the one URL that gets
  // "INDEX.HTM" twice: once for the "/", which then stands in the host's
  // slot and is reduced to "INDEX", and once for a scheme and a host alone.
  const bool bare_scheme = scheme && pieces.size() == 1 && url.back() == '/';
  check(last == filled || last == filled + 1 ||
            (bare_scheme && last == filled + 2) ||
            (pieces.empty() && !from_root && last == -1),
        "one slot per piece, and at most one INDEX.HTM", shown);
  if (last < 0) {
    check(mapped.fragment.empty(), "no fragment without a slot", shown);
    return 0;
  }

  for (int k = 0; k <= last; ++k) {
    const std::string& slot =
        mapped.component_table[static_cast<std::size_t>(k)];
    check(slot.find_first_of("/\\") == std::string::npos,
          "no slot holds a separator", shown);
    if (k == 0 && scheme) {
      check(slot == first, "a scheme stays as written", slot, first);
      continue;
    }
    check(slot.size() <= static_cast<std::size_t>(veska::naming::kDosNameMax),
          "a converted slot has at most 12 characters", shown);
    std::string again = slot;
    veska::naming::dos_name(again, sep_pos);
    check(again == slot, "every converted slot is a finished DOS name", again,
          slot);
  }
  if (dir_link == 1) {
    check(has_known_extension(
              mapped.component_table[static_cast<std::size_t>(last)]),
          "under DIRLINK 1 the last slot names a known file type", shown);
  }

  // The table is reused from call to call: what an earlier URL left in it
  // must not show in the result.
  MappedUrl reused = veska::naming::map_url(
      "http://www.a.b/c/d/e/f/g/h/i/j/k/l/m/n/o/p/q/r/s/t/u/v/w#frag", 3, 1);
  veska::naming::map_url(url, sep_pos, dir_link, reused);
  check(slot_text(reused) == shown &&
            reused.component_table == mapped.component_table,
        "the result depends on the URL alone", slot_text(reused), shown);
  return 0;
}
