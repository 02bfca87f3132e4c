// Reads the HTML that a script writes without running it: string literals
// passed to document.write or document.writeln, alone or joined with "+",
// as the browser's script engine reads them. Other script text is left
// alone; a call whose argument is anything but literals is skipped.
#ifndef VESKA_TRANSFER_SCRIPT_WRITES_H_
#define VESKA_TRANSFER_SCRIPT_WRITES_H_

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace veska::transfer {

// A run of the written HTML that stands in the script byte for byte: no
// escape inside it, one literal.
struct ScriptPiece {
  std::size_t html_begin = 0;
  std::size_t script_begin = 0;
  std::size_t length = 0;
  char quote = '"';  // the literal's quote, ' or "
};

// The HTML of one call: the literals' values joined ("\x41" read as "A", a
// code point beyond ASCII as "?": a link holding it is not in a piece and
// so is not rewritten), and the pieces of it that stand as written.
struct ScriptWrite {
  std::string html;
  std::vector<ScriptPiece> pieces;

  // The piece that holds [begin, end) of `html` whole, or null.
  const ScriptPiece* piece_of(std::size_t begin, std::size_t end) const;
};

// Every document.write and document.writeln call of `script` (the text of a
// SCRIPT element) whose arguments are string literals joined with "+" (or
// several such arguments, which the calls write one after the other), in
// script order. Never fails: any bytes are a script.
std::vector<ScriptWrite> find_script_writes(std::string_view script);

}  // namespace veska::transfer
#endif  // VESKA_TRANSFER_SCRIPT_WRITES_H_
