// The HTML named character references ("&amp;", "&eacute", ...), generated
// into named_references.cc by scripts/gen_named_references.py.
#ifndef VESKA_TRANSFER_NAMED_REFERENCES_H_
#define VESKA_TRANSFER_NAMED_REFERENCES_H_

#include <array>
#include <cstddef>
#include <string_view>

namespace veska::transfer {

struct NamedReference {
  std::string_view name;         // without the "&", with its ";" if it has one
  std::string_view replacement;  // UTF-8, one or two code points
};

inline constexpr std::size_t kNamedReferenceCount = 2231;
inline constexpr std::size_t kLongestReferenceName = 32;

// Sorted by name, byte by byte.
extern const std::array<NamedReference, kNamedReferenceCount> kNamedReferences;

}  // namespace veska::transfer
#endif  // VESKA_TRANSFER_NAMED_REFERENCES_H_
