// Test-only writer of DB cache indexes through the original DB 1.85 library
// (Debian's libdb1-compat): the independent writer that the DB index reader
// is checked against. It reads a description, writes the index with libdb1,
// reads every pair back with libdb1 and prints what a reader must find; it
// can also write the same objects as a text index `fat`.
//
//   db185_write DESCRIPTION INDEX [--fat FAT] [--fat-prefix PREFIX]
//
// DESCRIPTION ("-" for stdin) has one command a line, its fields split by
// tabs, each field name=value; "#" starts a comment line:
//
//   options  page=4096 lorder=1234 ffactor=8 nelem=1 cachesize=0
//   record   url=U file=F relative=1 type=T accessed=N version=3|4|5
//            md5=HEX32 (a POST key) cipher=HEX cert=HEX secinfo=HEX
//            services=U modified=N expires=N length=N charset=C
//            encoding=E pad=N (zero bytes at the end of the value)
//            cut=N (the value cut to N bytes) nonul=1 (a name without NUL)
//   pair     key=TEXT | keyhex=HEX   value=TEXT | valuehex=HEX
//   delete   url=U [md5=HEX32]
//   deletekey key=TEXT | keyhex=HEX
//
// A record without `type` has no content type, one with `type=` an empty
// one; one without `file` names no file. Hex fields may hold "x" followed by
// a count to repeat the last byte (`cert=30x2000`). Standard output gets
//
//   lost KEYHEX              a pair libdb1's own get cannot find again
//   extra-byte ORDER         a key its sequential read gives a byte longer
//   pairs N                  pairs left in the index
//   seq N complete|stopped   what libdb1's own sequential read returned
//   record ORDER ACCESSED POST VERSION RELATIVE HAS_TYPE TYPE FILE URL
//   unreadable ORDER URL     a record that is written broken on purpose
//   bookkeeping ORDER KEYHEX
//
// (tab-separated; records sorted by last accessed, ties by ORDER, the
// 1-based position of the pair in libdb1's sequential read, 0 when that read
// stopped before it). The fat lists the readable records in the same order.
#include <db_185.h>
#include <fcntl.h>
#include <sys/types.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// db_185.h maps dbopen to Berkeley DB 5's entry point, which cannot write
// the 1.85 format; libdb1's own symbol is plain dbopen.
#undef dbopen
extern "C" DB* dbopen(const char* file, int flags, int mode, DBTYPE type,
                      const void* openinfo);

namespace {

using Bytes = std::string;

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "db185_write: %s\n", message.c_str());
  std::exit(2);
}

struct Fields {
  std::map<std::string, std::string, std::less<>> values;
  std::optional<std::string> get(std::string_view name) const {
    auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return it->second;
  }
  std::string text(std::string_view name, std::string fallback = {}) const {
    return get(name).value_or(std::move(fallback));
  }
  long number(std::string_view name, long fallback = 0) const {
    auto value = get(name);
    if (!value) return fallback;
    char* end = nullptr;
    errno = 0;
    long n = std::strtol(value->c_str(), &end, 0);
    if (errno != 0 || end == value->c_str() || *end != '\0') {
      fail("not a number: " + std::string(name) + "=" + *value);
    }
    return n;
  }
};

Bytes from_hex(std::string_view hex) {
  Bytes out;
  std::size_t i = 0;
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    fail(std::string("not a hex digit: ") + c);
  };
  while (i < hex.size()) {
    if (hex[i] == 'x') {
      if (out.empty()) fail("a repeat with nothing before it");
      std::size_t end = i + 1;
      while (end < hex.size() && hex[end] >= '0' && hex[end] <= '9') ++end;
      long count = std::strtol(
          std::string(hex.substr(i + 1, end - i - 1)).c_str(), nullptr, 10);
      out.append(static_cast<std::size_t>(std::max(count - 1, 0L)), out.back());
      i = end;
      continue;
    }
    if (i + 1 >= hex.size()) fail("odd number of hex digits");
    out += static_cast<char>(digit(hex[i]) * 16 + digit(hex[i + 1]));
    i += 2;
  }
  return out;
}

std::string to_hex(std::string_view bytes) {
  static const char kDigits[] = "0123456789abcdef";
  std::string out;
  for (char c : bytes) {
    auto b = static_cast<unsigned char>(c);
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
  }
  return out;
}

void put32(Bytes& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

// A length (counting the NUL) and the bytes with their NUL; 0 when absent.
void put_string(Bytes& out, const std::optional<std::string>& s,
                bool with_nul = true) {
  if (!s) {
    put32(out, 0);
    return;
  }
  put32(out, static_cast<std::uint32_t>(s->size() + 1));
  out += *s;
  if (with_nul) out += '\0';
}

void put_blob(Bytes& out, const Bytes& b) {
  put32(out, static_cast<std::uint32_t>(b.size()));
  out += b;
}

Bytes object_key(const std::string& url, const Bytes& md5) {
  Bytes key;
  const auto url_length = static_cast<std::uint32_t>(url.size() + 1);
  put32(key, url_length + (md5.empty() ? 12 : 28));
  put32(key, url_length);
  key += url;
  key += '\0';
  put32(key, static_cast<std::uint32_t>(md5.size()));
  key += md5;
  return key;
}

struct Object {
  std::string url;
  std::optional<std::string> file;
  bool relative = false;
  std::optional<std::string> type;
  std::uint32_t accessed = 0;
  std::uint32_t length = 0;
  int version = 3;
  bool post = false;
  bool broken = false;  // cut or a name without its NUL
};

Bytes object_value(const Fields& f, const Object& object) {
  Bytes v;
  put32(v, 0);  // the total size, set below
  put32(v, static_cast<std::uint32_t>(object.version));
  put32(v, static_cast<std::uint32_t>(f.number("modified")));
  put32(v, object.accessed);
  put32(v, static_cast<std::uint32_t>(f.number("expires")));
  put32(v, object.length);
  v += '\0';    // is-netsite
  put32(v, 0);  // lock date
  put_string(v, object.file, f.number("nonul") == 0);
  put32(v, object.file ? static_cast<std::uint32_t>(object.file->size()) : 0);
  v += static_cast<char>(object.relative ? 1 : 0);
  const Bytes cipher = from_hex(f.text("cipher"));
  const Bytes cert = from_hex(f.text("cert"));
  const Bytes secinfo = from_hex(f.text("secinfo"));
  const bool secure = !cipher.empty() || !cert.empty() || !secinfo.empty();
  put32(v, secure ? 1 : 0);
  if (object.version == 5) {
    put_blob(v, secinfo);
  } else {
    put32(v, secure ? 128 : 0);  // key size
    put32(v, secure ? 40 : 0);   // secret key size
    put_blob(v, cipher);
    put_blob(v, cert);
  }
  put32(v, object.post ? 1 : 0);  // method
  put_string(v, std::nullopt);    // post headers
  put_string(v, object.type);
  put_string(v, f.get("encoding"));
  put_string(v, f.get("charset"));
  v += '\0';  // incomplete-file flag
  put32(v, object.length);
  if (object.version == 5) put_string(v, f.get("services"));
  v.append(static_cast<std::size_t>(f.number("pad")), '\0');
  const auto total = static_cast<std::uint32_t>(v.size());
  for (int i = 0; i < 4; ++i)
    v[static_cast<std::size_t>(i)] =
        static_cast<char>((total >> (8 * i)) & 0xFF);
  if (auto cut = f.get("cut"))
    v.resize(std::min(v.size(), static_cast<std::size_t>(f.number("cut"))));
  return v;
}

Bytes pair_bytes(const Fields& f, const char* text, const char* hex) {
  if (auto t = f.get(text)) return *t;
  if (auto h = f.get(hex)) return from_hex(*h);
  fail(std::string("a pair needs ") + text + " or " + hex);
}

DBT dbt(const Bytes& b) {
  DBT d;
  d.data = const_cast<char*>(b.data());
  d.size = b.size();
  return d;
}

struct Entry {
  Bytes key;
  Bytes value;
  std::optional<Object> object;  // absent for a bookkeeping pair
  std::size_t input_order = 0;
  std::size_t order = 0;  // position in libdb1's sequential read, from 1
};

// "13-Oct-96 14:20", as the sample index writes its dates.
std::string fat_date(std::uint32_t t) {
  static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr",
                                        "May", "Jun", "Jul", "Aug",
                                        "Sep", "Oct", "Nov", "Dec"};
  std::time_t time = t;
  std::tm tm{};
  gmtime_r(&time, &tm);
  char text[32];
  std::snprintf(text, sizeof text, "%02d-%s-%02d %02d:%02d", tm.tm_mday,
                kMonths[tm.tm_mon], tm.tm_year % 100, tm.tm_hour, tm.tm_min);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3)
    fail(
        "usage: db185_write DESCRIPTION INDEX [--fat FAT] [--fat-prefix "
        "PREFIX]");
  std::string fat_path, fat_prefix;
  for (int i = 3; i + 1 < argc; i += 2) {
    std::string_view option = argv[i];
    if (option == "--fat")
      fat_path = argv[i + 1];
    else if (option == "--fat-prefix")
      fat_prefix = argv[i + 1];

    else
      fail("unknown option " + std::string(option));
  }

  std::FILE* in =
      std::string_view(argv[1]) == "-" ? stdin : std::fopen(argv[1], "r");
  if (in == nullptr) fail(std::string("cannot open ") + argv[1]);
  std::vector<std::pair<std::string, Fields>> commands;
  std::string line;
  for (int c; (c = std::fgetc(in)) != EOF || !line.empty();) {
    if (c != '\n' && c != EOF) {
      line += static_cast<char>(c);
      continue;
    }
    if (!line.empty() && line[0] != '#') {
      std::vector<std::string> parts;
      std::size_t start = 0;
      while (true) {
        std::size_t tab = line.find('\t', start);
        parts.push_back(line.substr(start, tab - start));
        if (tab == std::string::npos) break;
        start = tab + 1;
      }
      Fields fields;
      for (std::size_t i = 1; i < parts.size(); ++i) {
        if (parts[i].empty()) continue;
        std::size_t eq = parts[i].find('=');
        if (eq == std::string::npos) fail("a field without '=': " + parts[i]);
        fields.values[parts[i].substr(0, eq)] = parts[i].substr(eq + 1);
      }
      commands.emplace_back(parts[0], std::move(fields));
    }
    line.clear();
    if (c == EOF) break;
  }
  if (in != stdin) std::fclose(in);

  HASHINFO info{};
  for (auto& [name, f] : commands) {
    if (name != "options") continue;
    info.bsize = static_cast<u_int32_t>(f.number("page", 4096));
    info.ffactor = static_cast<u_int32_t>(f.number("ffactor", 0));
    info.nelem = static_cast<u_int32_t>(f.number("nelem", 1));
    info.cachesize = static_cast<u_int32_t>(f.number("cachesize", 0));
    info.lorder = static_cast<int>(f.number("lorder", 0));
  }
  if (info.bsize == 0) info.bsize = 4096;

  DB* db = dbopen(argv[2], O_CREAT | O_RDWR | O_TRUNC, 0644, DB_HASH, &info);
  if (db == nullptr) fail(std::string("dbopen: ") + std::strerror(errno));

  std::map<Bytes, Entry> live;
  std::size_t input_order = 0;
  for (auto& [name, f] : commands) {
    if (name == "options") continue;
    if (name == "record") {
      Object object;
      object.url = f.text("url");
      if (object.url.find_first_of("\t\n") != std::string::npos)
        fail("a URL with a tab");
      object.file = f.get("file");
      object.relative = f.number("relative", 1) != 0;
      object.type = f.get("type");
      object.accessed = static_cast<std::uint32_t>(f.number("accessed"));
      object.length = static_cast<std::uint32_t>(f.number("length"));
      object.version = static_cast<int>(f.number("version", 3));
      const Bytes md5 = from_hex(f.text("md5"));
      if (!md5.empty() && md5.size() != 16) fail("md5 needs 16 bytes");
      object.post = !md5.empty();
      object.broken = f.get("cut").has_value() || f.number("nonul") != 0;
      Bytes key = object_key(object.url, md5);
      Entry entry{key, object_value(f, object), object, ++input_order, 0};
      DBT k = dbt(key), v = dbt(entry.value);
      if (db->put(db, &k, &v, 0) != 0)
        fail("put: " + std::string(std::strerror(errno)));
      live[key] = std::move(entry);
    } else if (name == "pair") {
      Bytes key = pair_bytes(f, "key", "keyhex");
      Entry entry{key, pair_bytes(f, "value", "valuehex"), std::nullopt,
                  ++input_order, 0};
      DBT k = dbt(key), v = dbt(entry.value);
      if (db->put(db, &k, &v, 0) != 0)
        fail("put: " + std::string(std::strerror(errno)));
      live[key] = std::move(entry);
    } else if (name == "delete" || name == "deletekey") {
      Bytes key = name == "delete"
                      ? object_key(f.text("url"), from_hex(f.text("md5")))
                      : pair_bytes(f, "key", "keyhex");
      DBT k = dbt(key);
      int status = db->del(db, &k, 0);
      if (status < 0) fail("del: " + std::string(std::strerror(errno)));
      if (status == 0) live.erase(key);
    } else {
      fail("unknown command " + name);
    }
  }
  if (db->close(db) != 0) fail("close: " + std::string(std::strerror(errno)));

  // Read it back with the same library: every pair must come back whole,
  // and the sequential read gives the file order.
  db = dbopen(argv[2], O_RDONLY, 0, DB_HASH, nullptr);
  if (db == nullptr) fail(std::string("reopen: ") + std::strerror(errno));
  for (auto& [key, entry] : live) {
    DBT k = dbt(key), v{};
    if (db->get(db, &k, &v, 0) != 0) {
      // The same fault: the key is there, but get compares one byte more.
      std::printf("lost\t%s\n", to_hex(key.substr(0, 64)).c_str());
      continue;
    }
    if (Bytes(static_cast<const char*>(v.data), v.size) != entry.value) {
      fail("get changed a value: " + to_hex(key.substr(0, 64)));
    }
  }
  std::size_t seen = 0;
  bool complete = true;
  DBT k{}, v{};
  for (int status = db->seq(db, &k, &v, R_FIRST); status != 1;
       status = db->seq(db, &k, &v, R_NEXT)) {
    if (status < 0) {
      complete = false;
      break;
    }
    ++seen;
    auto it = live.find(Bytes(static_cast<const char*>(k.data), k.size));
    if (it == live.end() && k.size > 0) {
      // After a big pair is deleted from a page, libdb1 puts the next key
      // of that page one byte short of the page end, and reads it back
      // with that byte.
      it = live.find(Bytes(static_cast<const char*>(k.data), k.size - 1));
      if (it != live.end()) std::printf("extra-byte\t%zu\n", seen);
    }
    if (it == live.end()) fail("seq returned a pair that is not there");
    if (it->second.order != 0) fail("seq returned a pair twice");
    it->second.order = seen;
  }
  db->close(db);
  if (complete && seen != live.size()) complete = false;

  std::vector<const Entry*> entries;
  for (auto& [key, entry] : live) entries.push_back(&entry);
  std::sort(entries.begin(), entries.end(), [](const Entry* a, const Entry* b) {
    std::uint32_t ta = a->object ? a->object->accessed : 0;
    std::uint32_t tb = b->object ? b->object->accessed : 0;
    if (ta != tb) return ta < tb;
    // An unknown order (0) goes after the known ones, in input order.
    std::size_t oa = a->order == 0 ? SIZE_MAX : a->order;
    std::size_t ob = b->order == 0 ? SIZE_MAX : b->order;
    if (oa != ob) return oa < ob;
    return a->input_order < b->input_order;
  });

  std::printf("pairs\t%zu\n", live.size());
  std::printf("seq\t%zu\t%s\n", seen, complete ? "complete" : "stopped");
  std::string fat =
      "VESKA DB cache index, the same objects as text\tfields 4 and 5: cached "
      "file, URL\n";
  std::size_t fat_records = 0;
  for (const Entry* e : entries) {
    if (!e->object) {
      std::printf("bookkeeping\t%zu\t%s\n", e->order, to_hex(e->key).c_str());
      continue;
    }
    const Object& o = *e->object;
    if (o.broken) {
      std::printf("unreadable\t%zu\t%s\n", e->order, o.url.c_str());
      continue;
    }
    std::printf("record\t%zu\t%u\t%d\t%d\t%d\t%d\t%s\t%s\t%s\n", e->order,
                o.accessed, o.post ? 1 : 0, o.version, o.relative ? 1 : 0,
                o.type ? 1 : 0, o.type.value_or("").c_str(),
                o.file.value_or("").c_str(), o.url.c_str());
    if (o.file) {
      const std::string path = o.relative ? fat_prefix + *o.file : *o.file;
      fat += std::to_string(++fat_records) + "\t" + fat_date(o.accessed) +
             "\t" + std::to_string(o.length) + "\t" + path + "\t" + o.url +
             "\t" + o.type.value_or("") + "\n";
    }
  }
  if (!fat_path.empty()) {
    std::FILE* out = std::fopen(fat_path.c_str(), "wb");
    if (out == nullptr ||
        std::fwrite(fat.data(), 1, fat.size(), out) != fat.size() ||
        std::fclose(out) != 0) {
      fail("cannot write " + fat_path);
    }
  }
  return 0;
}
