// Reads a WARC file with npm's warcio and prints what it found, one JSON
// object a line: every record's type, WARC header fields, HTTP status and
// header fields (response records), and payload as stored (base64); then one
// line {"cdxj": [...]} with the CDXJ lines warcio's own indexer makes of the
// file, and one {"surt": [...]} with warcio's SURT of each URL given after
// the file.
//
//   node warc_oracle.mjs FILE [URL...]
import { createReadStream } from "node:fs";
import { WARCParser, CDXIndexer, getSurt } from "warcio";

const [file, ...urls] = process.argv.slice(2);

for await (const record of WARCParser.iterRecords(createReadStream(file))) {
  const payload = await record.readFully(false);
  const out = {
    type: record.warcType,
    warc: Object.fromEntries(record.warcHeaders.headers),
    payload: Buffer.from(payload).toString("base64"),
  };
  if (record.httpHeaders) {
    out.status = record.httpHeaders.statusCode;
    out.http = Object.fromEntries(record.httpHeaders.headers);
  }
  process.stdout.write(JSON.stringify(out) + "\n");
}

const lines = [];
const indexer = new CDXIndexer({ format: "cdxj" });
const files = [{ reader: createReadStream(file), filename: "data.warc" }];
for await (const cdx of indexer.iterIndex(files)) {
  lines.push(indexer.serializeCDXJ(cdx));
}
process.stdout.write(JSON.stringify({ cdxj: lines }) + "\n");
process.stdout.write(JSON.stringify({ surt: urls.map((u) => getSurt(u)) }) + "\n");
