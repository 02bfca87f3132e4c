// Shared by the fuzz targets: a broken property ends the run so libFuzzer
// keeps the input, and a plain reference reading of DOS text to compare with.
#ifndef VESKA_FUZZ_FUZZ_CHECK_H_
#define VESKA_FUZZ_FUZZ_CHECK_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_text.h"

// The reference readings are no part of what is fuzzed: left out of the
// coverage that steers the fuzzer, and of its cost.
#define VESKA_REFERENCE __attribute__((no_sanitize("coverage")))

namespace veska::fuzz {

// `text` with every byte outside printable ASCII written as \xNN.
inline std::string shown(std::string_view text) {
  std::string out;
  constexpr std::size_t kShown = 240;  // a long input is shown in part
  if (text.size() > kShown) text = text.substr(0, kShown);
  for (char c : text) {
    auto b = static_cast<unsigned char>(c);
    if (b >= 0x20 && b < 0x7F && b != '\\') {
      out += c;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", b);
      out += hex;
    }
  }
  return out;
}

inline void check(bool ok, const char* property, std::string_view got = {},
                  std::string_view want = {}) {
  if (ok) return;
  std::fprintf(stderr, "property broken: %s\n  got:  %s\n  want: %s\n",
               property, shown(got).c_str(), shown(want).c_str());
  std::abort();
}

// What a DOS text reader makes of `raw`, written for clarity: the input ends
// at the first Ctrl-Z, and a CR directly before an LF is dropped.
VESKA_REFERENCE inline std::string dos_translate(std::string_view raw) {
  std::string text(raw.size(), '\0');
  std::size_t n = 0;
  for (std::size_t i = 0; i < raw.size() && raw[i] != '\x1a'; ++i) {
    const bool cr_lf =
        raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n';
    if (!cr_lf) text[n++] = raw[i];
  }
  text.resize(n);
  return text;
}

// The pieces that line reads take from `text`: at most kPieceLength
// characters each, a piece ending after its newline.
VESKA_REFERENCE inline std::vector<std::string_view> dos_pieces(
    std::string_view text) {
  std::vector<std::string_view> pieces;
  while (!text.empty()) {
    std::size_t n = 0;
    while (n < text.size() && n < platform::kPieceLength) {
      if (text[n++] == '\n') break;
    }
    pieces.push_back(text.substr(0, n));
    text.remove_prefix(n);
  }
  return pieces;
}

// File bytes for `bytes`. When `placement` has its top bit set, filler lines
// go in front so that `bytes` straddle the end of the reader's first 64 KiB
// block (where a CR may wait for its LF); its low six bits say how many of
// them still fit into that block. The filler is lines of `filler`, each
// ending in a newline, which the reference reads like the rest.
inline std::string file_bytes(std::uint8_t placement, std::string_view bytes,
                              char filler) {
  std::string raw;
  if ((placement & 0x80) != 0) {
    std::size_t pad = platform::kTextBufferSize - (placement & 0x3Fu);
    raw.assign(pad, filler);
    for (std::size_t i = 200; i < pad; i += 200) raw[i] = '\n';
    raw[pad - 1] = '\n';
  }
  raw.append(bytes);
  return raw;
}

// The fuzz input from byte `from` on.
inline std::string_view input_bytes(const std::uint8_t* data, std::size_t size,
                                    std::size_t from) {
  if (size <= from) return {};
  return std::string_view(reinterpret_cast<const char*>(data) + from,
                          size - from);
}

}  // namespace veska::fuzz
#endif  // VESKA_FUZZ_FUZZ_CHECK_H_
