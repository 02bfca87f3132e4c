// Test-only: the reference answers for url_driver's input. Reads the same
// lines, "BASE<TAB>INPUT" ("\HH" a byte, BASE "-" no base), and prints for
// each "NODE<TAB>WHATWG<TAB>NODEBASE<TAB>WHATWGBASE": what Node's URL class
// makes of it ("ok HREF" or "failure"), what the standard's reference
// implementation (the whatwg-url package) makes of it, and what each makes
// of the base alone ("-" for no base), escaped like the input.
//
// The bytes are read as UTF-8, as a browser decodes a UTF-8 page (each
// invalid sequence U+FFFD); a windows-1252 page is transcoded by the
// caller, since Node 20's TextDecoder("windows-1252") reads ISO-8859-1.
// Both parsers encode queries as UTF-8.
//
//   node url_oracle.mjs <pairs >answers
import { readFileSync } from "node:fs";
import { URL as ReferenceURL } from "whatwg-url";

// ignoreBOM: a U+FEFF inside an attribute value is a character, not a mark.
const decoder = new TextDecoder("utf-8", { ignoreBOM: true });

function unescape(field) {
  const bytes = [];
  for (let i = 0; i < field.length; ++i) {
    const c = field.charCodeAt(i);
    if (c === 0x5c) {
      bytes.push(parseInt(field.substr(i + 1, 2), 16));
      i += 2;
    } else {
      bytes.push(c);
    }
  }
  return decoder.decode(new Uint8Array(bytes));
}

function escape(text) {
  let out = "";
  for (const byte of new TextEncoder().encode(text)) {
    out += byte > 0x20 && byte < 0x7f && byte !== 0x5c
      ? String.fromCharCode(byte)
      : "\\" + byte.toString(16).toUpperCase().padStart(2, "0");
  }
  return out;
}

function answer(Parser, input, base) {
  try {
    const url = base === undefined ? new Parser(input) : new Parser(input, base);
    return "ok " + escape(url.href);
  } catch {
    return "failure";
  }
}

const lines = readFileSync(0, "latin1").split("\n");
lines.pop(); // after the last newline
const out = [];
for (const line of lines) {
  const tab = line.indexOf("\t");
  const baseField = line.slice(0, tab);
  const base = baseField === "-" ? undefined : unescape(baseField);
  const input = unescape(line.slice(tab + 1));
  out.push([answer(URL, input, base), answer(ReferenceURL, input, base),
            base === undefined ? "-" : answer(URL, base),
            base === undefined ? "-" : answer(ReferenceURL, base)].join("\t"));
}
process.stdout.write(out.join("\n") + (out.length ? "\n" : ""));
