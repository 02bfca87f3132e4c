// Maps a URL (a page's own or a link in a page) to the list of DOS 8.3
// components of its local path.
#ifndef VESKA_NAMING_MAP_URL_H_
#define VESKA_NAMING_MAP_URL_H_

#include <array>
#include <span>
#include <string>
#include <string_view>

namespace veska::naming {

inline constexpr int kSlots = 20;

// The result of one map_url call.
//
// Slots 0 to `last_component` are the result, by the form of the URL:
//   with a scheme ("http://h/p"): [scheme with its ":", as written]
//       [host, reduced and converted] [path components, converted]...
//   from the root ("/p/q"):       [] [p] [q]...
//   relative ("p/q"):             [p] [q]...
// "INDEX.HTM" is added, at most once, where the URL names a directory.
// Every slot after `last_component` is empty.
//
// An empty URL, or one whose pieces are all empty (only backslashes, such
// as "\\"), gives `last_component` -1, all slots empty and an empty
// `fragment`; a link text built from it is empty.
//
// A URL that needs more than 20 slots: pieces fill slots up to 18; once
// slot 18 is taken, each further piece replaces it, so the last piece (the
// file name) is always in the last path slot and the directories beyond the
// 18th slot are lost. Slot 19 is kept for an added "INDEX.HTM". Nothing is
// written beyond slot 19, and the same URL always gives the same slots.
struct MappedUrl {
  std::array<std::string, kSlots> component_table;
  int last_component = -1;
  std::string fragment;  // empty, or "#..." exactly as in the URL
  // True when the directory rule put "INDEX.HTM" below a last component
  // that names something (not empty, not ".."): a page mapped so lies one
  // folder deeper than the place its URL names, and its relative links must
  // climb one level more to reach what the browser reached.
  bool index_below_name = false;

  // The URL gave a file name at all.
  bool has_file() const { return last_component >= 0; }
  // The URL names a host, or a first part below the root: slot 1.
  bool has_host() const { return last_component >= 1; }
  // Slot 1, or empty.
  std::string_view host() const {
    return has_host() ? std::string_view(component_table[1])
                      : std::string_view();
  }
  // The local file's name: the last slot. Only when has_file().
  const std::string& file_name() const {
    return component_table[static_cast<std::size_t>(last_component)];
  }
  // Slots 1 to the last: the host, the folders and the file (empty when
  // the URL gave no host slot).
  std::span<const std::string> local_parts() const {
    if (last_component < 1) return {};
    return std::span<const std::string>(component_table)
        .subspan(1, static_cast<std::size_t>(last_component));
  }
  // The local path below LOGDIR the parts make, "/" between them; a URL
  // with only slot 0 names a file right below LOGDIR. Only when has_file().
  std::string local_path() const;
};

// The extensions that mark a last component as a file under DIRLINK 1.
std::span<const std::string_view> known_extensions();

// Fills `out` anew from `url` (which is not modified). `sep_pos` is SEPPOS,
// passed to dos_name; "INDEX.HTM" is added below a last component without
// a known extension only when `dir_link` is exactly 1. A pure function of
// its inputs: a page and every link to it map alike. Reuses the storage of
// `out`'s strings, so repeated calls do not allocate once they have grown.
void map_url(std::string_view url, int sep_pos, int dir_link, MappedUrl& out);

// Convenience form returning the value.
MappedUrl map_url(std::string_view url, int sep_pos, int dir_link);

}  // namespace veska::naming
#endif  // VESKA_NAMING_MAP_URL_H_
