// Planning every record's local file before a RESOLVE run writes anything.
#include "run/plan.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <system_error>
#include <thread>

#include "naming/content_type.h"
#include "naming/dos_name.h"
#include "naming/map_url.h"
#include "naming/typed_name.h"
#include "naming/unique_name.h"
#include "naming/url.h"
#include "run/settings.h"

namespace veska::run {
namespace {

constexpr std::uint32_t kNone = 0xFFFFFFFF;
constexpr std::uint32_t kRoot = 0;
// Records planned at a time: enough to keep every worker busy, few enough
// that the first file is written soon after the index is read.
constexpr std::size_t kBatch = 4096;
// Records whose cached paths are kept against the first one's.
constexpr std::size_t kGroup = 16;
static_assert(kBatch % kGroup == 0);

constexpr std::uint8_t kUnreadable = 1;
constexpr std::uint8_t kRenamed = 2;
constexpr std::uint8_t kHasHost = 4;
constexpr std::uint8_t kSuperseded = 8;  // a later record has its URL

// The packed record's flags.
constexpr std::uint8_t kRelative = 1;
constexpr std::uint8_t kHasContentType = 2;
constexpr std::uint8_t kComplete = 4;
constexpr std::uint8_t kUrlAsSerialised = 8;

constexpr std::string_view kNoRecord = "fewer than five fields";

std::uint64_t mix(std::uint64_t h) {
  h ^= h >> 33;
  h *= 0xFF51AFD7ED558CCDULL;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ULL;
  h ^= h >> 33;
  return h;
}

// Eight bytes a step: every link of every page is looked up by its URL.
std::uint64_t hash_text(std::string_view text) {
  std::uint64_t h = 0x9E3779B97F4A7C15ULL ^ text.size();
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, text.data() + i, 8);
    h = (h ^ word) * 0xFF51AFD7ED558CCDULL;
    h ^= h >> 29;
  }
  std::uint64_t last = 0;
  if (i < text.size()) std::memcpy(&last, text.data() + i, text.size() - i);
  return mix(h ^ last);
}

std::uint64_t hash_in_folder(std::uint32_t folder, std::string_view name) {
  return mix(std::hash<std::string_view>{}(name) ^
             (std::uint64_t{folder} * 0x9E3779B97F4A7C15ULL));
}

void put_varint(std::string& out, std::uint64_t v) {
  while (v >= 0x80) {
    out += static_cast<char>((v & 0x7F) | 0x80);
    v >>= 7;
  }
  out += static_cast<char>(v);
}

std::uint64_t get_varint(const char*& p) {
  std::uint64_t v = 0;
  for (int shift = 0;; shift += 7) {
    const auto b = static_cast<unsigned char>(*p++);
    v |= std::uint64_t{b & 0x7Fu} << shift;
    if (b < 0x80) return v;
  }
}

std::uint64_t zigzag(std::int64_t v) {
  return (static_cast<std::uint64_t>(v) << 1) ^
         static_cast<std::uint64_t>(v >> 63);
}

std::int64_t unzigzag(std::uint64_t v) {
  return static_cast<std::int64_t>(v >> 1) ^ -static_cast<std::int64_t>(v & 1);
}

void put_text(std::string& out, std::string_view text) {
  put_varint(out, text.size());
  out.append(text);
}

void get_text(const char*& p, std::string& out) {
  const auto n = static_cast<std::size_t>(get_varint(p));
  out.assign(p, n);
  p += n;
}

}  // namespace

// Bytes that never move once stored, in blocks, so that growing copies
// nothing and the memory taken is the memory used.
class Plan::Arena {
 public:
  const char* store(std::string_view bytes) {
    if (bytes.size() > kBlock / 4) {
      large_.push_back(std::make_unique_for_overwrite<char[]>(bytes.size()));
      std::memcpy(large_.back().get(), bytes.data(), bytes.size());
      return large_.back().get();
    }
    if (blocks_.empty() || kBlock - used_ < bytes.size()) {
      // Not zero-filled: every byte is written before it is read, and a
      // block's pages are touched only as they fill.
      blocks_.push_back(std::make_unique_for_overwrite<char[]>(kBlock));
      used_ = 0;
    }
    char* at = blocks_.back().get() + used_;
    if (!bytes.empty()) std::memcpy(at, bytes.data(), bytes.size());
    used_ += bytes.size();
    return at;
  }

 private:
  static constexpr std::size_t kBlock = std::size_t{1} << 20;
  std::vector<std::unique_ptr<char[]>> blocks_;
  std::vector<std::unique_ptr<char[]>> large_;
  std::size_t used_ = 0;
};

// Open addressing over 32-bit ids, linear probing. A slot holds the upper
// half of the key's hash and the id, so that growing needs no key and most
// probes that miss compare no key.
class Plan::IdTable {
 public:
  IdTable() : slots_(kFirst, 0) {}

  // The id whose key `equal` accepts, of hash `hash`, or kNone; `at` gets
  // its slot or the empty one where it goes.
  template <typename Equal>
  std::uint32_t find(std::uint64_t hash, Equal equal, std::size_t& at) const {
    const std::uint64_t high = hash >> 32;
    const std::size_t mask = slots_.size() - 1;
    for (at = static_cast<std::size_t>(high) & mask;; at = (at + 1) & mask) {
      const std::uint64_t slot = slots_[at];
      if (slot == 0) return kNone;
      const auto id = static_cast<std::uint32_t>(slot) - 1;
      if ((slot >> 32) == high && equal(id)) return id;
    }
  }
  // Fills the empty slot `at` that find gave.
  void insert(std::size_t at, std::uint64_t hash, std::uint32_t id) {
    slots_[at] = (hash >> 32 << 32) | (std::uint64_t{id} + 1);
    if (++count_ * 10 > slots_.size() * 7) grow();
  }
  // Makes the slot `at`, which holds an id, hold `id`.
  void replace(std::size_t at, std::uint32_t id) {
    slots_[at] = (slots_[at] >> 32 << 32) | (std::uint64_t{id} + 1);
  }

 private:
  static constexpr std::size_t kFirst = 1024;
  void grow() {
    std::vector<std::uint64_t> old(slots_.size() * 2, 0);
    old.swap(slots_);
    const std::size_t mask = slots_.size() - 1;
    for (const std::uint64_t slot : old) {
      if (slot == 0) continue;
      std::size_t at = static_cast<std::size_t>(slot >> 32) & mask;
      while (slots_[at] != 0) at = (at + 1) & mask;
      slots_[at] = slot;
    }
  }
  std::vector<std::uint64_t> slots_;
  std::size_t count_ = 0;
};

// One record as planned.
struct Plan::Entry {
  const char* packed = nullptr;  // the record's fields (Arena)
  const char* url = nullptr;     // its serialised URL, or null
  std::uint32_t url_size = 0;
  std::uint32_t file = kNone;      // its file in names_; kNone when refused
  std::uint32_t sheet = kNone;     // its ".CSS" sibling in names_
  std::uint32_t type = 0;          // in types_; 0 is unknown
  std::uint32_t content_type = 0;  // the index's, in types_
  std::uint8_t flags = 0;
  std::uint8_t refusal = 0;  // in refusals_; 0 is none

  std::string_view url_view() const {
    return url == nullptr ? std::string_view()
                          : std::string_view(url, url_size);
  }
};

// A name given in a folder. Every part the naming rules make is an 8.3 name
// (dos_name), and so is every "~N" name (unique_dos_name).
struct Plan::Name {
  std::uint32_t folder = kRoot;
  std::uint8_t size = 0;
  std::array<char, naming::kDosNameMax> text{};

  std::string_view view() const { return {text.data(), size}; }
};

// A folder of the naming rules in its parent, and the planned folder it
// became.
struct Plan::FolderKey {
  std::uint32_t parent = kRoot;
  std::uint32_t folder = kRoot;
  Name original;
};

// What a record needs that no other record decides, worked out on any
// worker; the slots are reused from batch to batch.
struct Plan::Prepared {
  index::CacheRecord record;
  naming::Url parsed;
  bool url_ok = false;
  bool unreadable = false;
  naming::MappedUrl mapped;
  std::string type;
  std::optional<Refusal> refusal;
  std::string packed;
  std::string cached;
  // The folders of its local path as the naming rules give them, joined,
  // and their hash: most records enter a folder planned before.
  std::string folder_path;
  std::uint64_t folder_hash = 0;
  std::uint64_t url_hash = 0;
};

// A folder path of the naming rules and the planned folder it became.
struct Plan::FolderPath {
  const char* text = nullptr;  // Arena
  std::uint32_t size = 0;
  std::uint32_t folder = kRoot;
  bool renamed = false;

  std::string_view view() const { return {text, size}; }
};

// Records in the order of the index, and how many of the slots hold one.
struct Plan::Batch {
  Batch() { slots.reserve(kBatch); }
  std::vector<Prepared> slots;
  std::size_t size = 0;
};

namespace {

void set_name(std::array<char, naming::kDosNameMax>& text, std::uint8_t& size,
              std::string_view name) {
  // 8.3 names only (see Plan::Name); a longer one would be a fault of the
  // naming rules, and is cut rather than written past the array.
  size = static_cast<std::uint8_t>(std::min(name.size(), text.size()));
  std::memcpy(text.data(), name.data(), size);
}

}  // namespace

Plan::Plan(const Settings& settings,
           std::function<bool(const std::string&)> cached_file_exists,
           unsigned workers)
    : settings_(settings),
      cached_file_exists_(std::move(cached_file_exists)),
      workers_(std::max(workers, 1u)),
      arena_(std::make_unique<Arena>()),
      by_url_(std::make_unique<IdTable>()),
      taken_(std::make_unique<IdTable>()),
      folders_(std::make_unique<IdTable>()),
      type_ids_(std::make_unique<IdTable>()),
      types_{std::string()},
      refusals_{Refusal{}},
      folder_paths_(std::make_unique<IdTable>()),
      filling_(std::make_unique<Batch>()),
      preparing_(std::make_unique<Batch>()) {
  folder_names_.push_back(kNone);  // the root, LOGDIR itself
  folder_locals_.emplace_back("", 0);
}

Plan::~Plan() { wait_for_preparing(); }

std::uint32_t Plan::intern_type(std::string_view type) {
  if (type.empty()) return 0;
  // Few types in most indexes, but one may give a new type a record.
  const std::uint64_t hash = hash_text(type);
  std::size_t at = 0;
  const std::uint32_t found = type_ids_->find(
      hash, [&](std::uint32_t id) { return types_[id] == type; }, at);
  if (found != kNone) return found;
  const auto id = static_cast<std::uint32_t>(types_.size());
  types_.emplace_back(type);
  type_ids_->insert(at, hash, id);
  return id;
}

std::uint8_t Plan::intern_refusal(const Refusal& refusal) {
  // The reasons are the program's own texts: a handful.
  for (std::size_t k = 1; k < refusals_.size(); ++k) {
    if (refusals_[k].reason == refusal.reason &&
        refusals_[k].kind == refusal.kind) {
      return static_cast<std::uint8_t>(k);
    }
  }
  refusals_.push_back(refusal);
  return static_cast<std::uint8_t>(refusals_.size() - 1);
}

bool Plan::taken(std::uint32_t folder, std::string_view name) const {
  std::size_t at = 0;
  return taken_->find(
             hash_in_folder(folder, name),
             [&](std::uint32_t id) {
               return names_[id].folder == folder && names_[id].view() == name;
             },
             at) != kNone;
}

std::uint32_t Plan::take_name(std::uint32_t folder, std::string_view name) {
  Name entry;
  entry.folder = folder;
  std::uint64_t hash = hash_in_folder(folder, name);
  std::size_t at = 0;
  const auto same = [&](std::uint32_t id) {
    return names_[id].folder == folder && names_[id].view() == entry.view();
  };
  set_name(entry.text, entry.size, name);
  // Most names are free: one probe finds that and the slot to fill.
  if (taken_->find(hash, same, at) != kNone) {
    const std::string assigned = naming::unique_dos_name(
        name, [this, folder](std::string_view n) { return taken(folder, n); });
    set_name(entry.text, entry.size, assigned);
    hash = hash_in_folder(folder, entry.view());
    taken_->find(hash, same, at);
  }
  const auto id = static_cast<std::uint32_t>(names_.size());
  names_.push_back(entry);
  taken_->insert(at, hash, id);
  return id;
}

std::uint32_t Plan::enter_folder(std::uint32_t parent, std::string_view name,
                                 bool& renamed) {
  const std::uint64_t hash = hash_in_folder(parent, name);
  std::size_t at = 0;
  const std::uint32_t key = folders_->find(
      hash,
      [&](std::uint32_t id) {
        return folder_keys_[id].parent == parent &&
               folder_keys_[id].original.view() == name;
      },
      at);
  std::uint32_t folder = kNone;
  if (key != kNone) {
    folder = folder_keys_[key].folder;
  } else {
    const std::uint32_t assigned = take_name(parent, name);
    folder = static_cast<std::uint32_t>(folder_names_.size());
    folder_names_.push_back(assigned);
    // Its local path whole, so that a look-up reads one string.
    std::string local(folder_locals_[parent].first,
                      folder_locals_[parent].second);
    local.append(names_[assigned].view());
    local += '/';
    folder_locals_.emplace_back(arena_->store(local),
                                static_cast<std::uint32_t>(local.size()));
    FolderKey made;
    made.parent = parent;
    made.folder = folder;
    set_name(made.original.text, made.original.size, name);
    folders_->insert(at, hash, static_cast<std::uint32_t>(folder_keys_.size()));
    folder_keys_.push_back(made);
  }
  // Every file below a renamed folder lies elsewhere than the naming rules
  // say, not only the one that made the folder.
  renamed = renamed || names_[folder_names_[folder]].view() != name;
  return folder;
}

std::optional<std::uint32_t> Plan::latest(std::string_view url) const {
  std::size_t at = 0;
  const std::uint32_t id = by_url_->find(
      hash_text(url),
      [&](std::uint32_t k) { return entries_[k].url_view() == url; }, at);
  if (id == kNone) return std::nullopt;
  return id;
}

void Plan::append_local(std::uint32_t name, std::string& out) const {
  const Name& file = names_[name];
  const std::pair<const char*, std::uint32_t>& folder =
      folder_locals_[file.folder];
  out.append(folder.first, folder.second);
  out.append(file.view());
}

void Plan::prepare(Prepared& p, std::string_view group_path) const {
  p.url_ok = false;
  p.unreadable = false;
  p.refusal.reset();
  p.type.clear();
  const index::CacheRecord& r = p.record;
  p.packed.clear();
  p.packed += static_cast<char>((r.relative ? kRelative : 0) |
                                (r.has_content_type ? kHasContentType : 0) |
                                (r.complete ? kComplete : 0));
  p.packed += static_cast<char>(r.form);
  put_varint(p.packed, zigzag(r.number));
  put_varint(p.packed, zigzag(r.last_accessed));
  put_varint(p.packed, zigzag(r.last_modified));
  // Cached files mostly share a folder: a path is kept as what it shares
  // with the path of the record that begins its group of kGroup, and the
  // rest.
  const std::string_view path = r.cached_path;
  std::size_t shared = 0;
  while (shared < path.size() && shared < group_path.size() &&
         path[shared] == group_path[shared]) {
    ++shared;
  }
  put_varint(p.packed, shared);
  put_text(p.packed, path.substr(shared));
  put_text(p.packed, r.visited);
  put_text(p.packed, r.http_headers);
  if (r.complete) {
    p.url_ok = naming::parse_url(r.url, nullptr, {}, p.parsed) ==
               naming::UrlStatus::kOk;
  }
  // The URL's bytes once, when the serialisation is what the index wrote.
  if (p.url_ok && p.parsed.href_without_fragment() == r.url) {
    p.packed[0] = static_cast<char>(p.packed[0] | kUrlAsSerialised);
  } else {
    put_text(p.packed, r.url);
  }
  if (p.url_ok) p.url_hash = hash_text(p.parsed.href_without_fragment());
  if (!r.complete) return;
  if (cached_file_exists_) {
    // A link to an object whose cached file is not there would name a
    // local file that the run cannot write.
    p.cached = r.cached_path;
    slash_path(p.cached);
    p.unreadable = !cached_file_exists_(p.cached);
  }
  const std::string_view url =
      p.url_ok ? p.parsed.href_without_fragment() : std::string_view(r.url);
  naming::map_url(url, settings_.seppos, settings_.dirlink, p.mapped);
  // The local name keeps the type the browser saw.
  p.type = naming::object_type(r.content_type, url);
  naming::type_local_name(p.mapped, p.type);
  if (!p.mapped.has_host()) {
    p.refusal = Refusal{"the URL names no file", RefusalKind::kUnsafe};
  } else {
    p.refusal = refuse_unsafe_path(p.mapped.local_parts(), p.mapped.file_name(),
                                   PathRule::kEveryPartNamed);
  }
  p.folder_path.clear();
  if (p.refusal) return;
  const std::span<const std::string> parts = p.mapped.local_parts();
  for (const std::string& name : parts.first(parts.size() - 1)) {
    p.folder_path.append(name);
    p.folder_path += '/';
  }
  p.folder_hash = hash_text(p.folder_path);
}

std::uint32_t Plan::enter_folders(const Prepared& p, bool& renamed) {
  if (p.folder_path.empty()) return kRoot;
  std::size_t at = 0;
  const std::uint32_t known = folder_paths_->find(
      p.folder_hash,
      [&](std::uint32_t id) {
        return folder_path_keys_[id].view() == p.folder_path;
      },
      at);
  if (known != kNone) {
    renamed = folder_path_keys_[known].renamed;
    return folder_path_keys_[known].folder;
  }
  FolderPath made;
  const std::span<const std::string> parts = p.mapped.local_parts();
  for (const std::string& name : parts.first(parts.size() - 1)) {
    made.folder = enter_folder(made.folder, name, made.renamed);
  }
  made.text = arena_->store(p.folder_path);
  made.size = static_cast<std::uint32_t>(p.folder_path.size());
  folder_paths_->insert(at, p.folder_hash,
                        static_cast<std::uint32_t>(folder_path_keys_.size()));
  folder_path_keys_.push_back(made);
  renamed = made.renamed;
  return made.folder;
}

void Plan::place(Prepared& p) {
  const auto index = static_cast<std::uint32_t>(entries_.size());
  Entry entry;
  entry.packed = arena_->store(p.packed);
  const index::CacheRecord& r = p.record;
  entry.content_type = intern_type(r.content_type);
  if (!r.complete) {
    // Empty lines and the remainders of over-long lines carry no record.
    entry.refusal = intern_refusal({kNoRecord, RefusalKind::kSilent});
    entries_.push_back(entry);
    return;
  }
  if (p.unreadable) entry.flags |= kUnreadable;
  std::size_t at = 0;
  std::uint64_t hash = 0;
  if (p.url_ok) {
    const std::string_view url = p.parsed.href_without_fragment();
    hash = p.url_hash;
    const std::uint32_t seen = by_url_->find(
        hash, [&](std::uint32_t k) { return entries_[k].url_view() == url; },
        at);
    if (seen != kNone) {
      // One object, one file: the later record takes the earlier's place.
      const Entry& earlier = entries_[seen];
      entry.url = earlier.url;
      entry.url_size = earlier.url_size;
      entry.file = earlier.file;
      entry.type = earlier.type;
      entry.refusal = earlier.refusal;
      entry.flags |= earlier.flags & (kRenamed | kHasHost);
      entries_[seen].flags |= kSuperseded;
      by_url_->replace(at, index);
      entries_.push_back(entry);
      return;
    }
    entry.url = arena_->store(url);
    entry.url_size = static_cast<std::uint32_t>(url.size());
  }
  entry.type = intern_type(p.type);
  if (p.refusal) {
    entry.refusal = intern_refusal(*p.refusal);
  } else {
    bool renamed = false;
    const std::uint32_t folder = enter_folders(p, renamed);
    entry.file = take_name(folder, p.mapped.file_name());
    renamed = renamed || names_[entry.file].view() != p.mapped.file_name();
    if (renamed) entry.flags |= kRenamed;
    if (folder != kRoot) entry.flags |= kHasHost;
  }
  entries_.push_back(entry);
  if (p.url_ok) by_url_->insert(at, hash, index);
}

// A batch begins a group (kBatch is a multiple of kGroup), so the first
// record of a group is in the batch of the others; it shares nothing.
void Plan::prepare_in_batch(Prepared* slots, std::size_t k) const {
  const std::size_t first = k - k % kGroup;
  prepare(slots[k], first == k
                        ? std::string_view()
                        : std::string_view(slots[first].record.cached_path));
}

void Plan::start_preparing() {
  Batch& batch = *preparing_;
  if (workers_ <= 1 || batch.size < 64) {
    for (std::size_t k = 0; k < batch.size; ++k) {
      prepare_in_batch(batch.slots.data(), k);
    }
    return;
  }
  const std::size_t n = batch.size;
  const std::size_t workers = workers_;
  Prepared* slots = batch.slots.data();
  auto slice = [this, slots, n, workers](std::size_t w) {
    for (std::size_t k = n * w / workers; k < n * (w + 1) / workers; ++k) {
      prepare_in_batch(slots, k);
    }
  };
  for (std::size_t w = 0; w < workers; ++w) {
    try {
      threads_.emplace_back(slice, w);
    } catch (const std::system_error&) {
      // No thread to be had (a limit on threads or on memory): this one
      // prepares the rest before it goes on.
      for (; w < workers; ++w) slice(w);
    }
  }
}

void Plan::wait_for_preparing() {
  for (std::thread& t : threads_) t.join();
  threads_.clear();
}

void Plan::place_all(Batch& batch) {
  // In record order: the names of a folder go to the first URL that asks.
  for (std::size_t k = 0; k < batch.size; ++k) place(batch.slots[k]);
  batch.size = 0;
}

// The workers prepare the batch just read while this thread places the one
// before it, then reads the next into its slots.
void Plan::plan_batch() {
  wait_for_preparing();
  std::swap(preparing_, filling_);
  start_preparing();
  place_all(*filling_);
}

void Plan::add(index::CacheRecord record) {
  Batch& batch = *filling_;
  if (batch.size == batch.slots.size()) batch.slots.emplace_back();
  batch.slots[batch.size++].record = std::move(record);
  if (batch.size == kBatch) plan_batch();
}

void Plan::finish() {
  wait_for_preparing();
  place_all(*preparing_);
  std::swap(preparing_, filling_);
  start_preparing();
  wait_for_preparing();
  place_all(*preparing_);
  filling_.reset();
  preparing_.reset();
  sheet_claimed_ = std::make_unique<std::atomic<bool>[]>(entries_.size());
  // After every object's own name, so that no sibling takes a name an
  // object of the index would have had; in record order, so that two
  // siblings of one name are numbered alike in every run.
  for (std::size_t k = 0; k < entries_.size(); ++k) {
    Entry& entry = entries_[k];
    if (entry.url == nullptr || entry.file == kNone || entry.type == 0) {
      continue;
    }
    const std::string& type = types_[entry.type];
    if (type == "text/css") continue;
    // Only a page or a text object is one a LINK may read as a sheet.
    if (!naming::is_html_type(type) && !type.starts_with("text/")) continue;
    if ((entry.flags & kSuperseded) != 0) continue;
    const Name& file = names_[entry.file];
    std::string name(file.view());
    name.resize(std::min(name.find('.'), name.size()));
    name += ".CSS";
    entry.sheet = take_name(file.folder, name);
  }
}

void Plan::record(std::size_t k, index::CacheRecord& out) const {
  const Entry& entry = entries_[k];
  const char* p = entry.packed;
  const auto flags = static_cast<std::uint8_t>(*p++);
  out.relative = (flags & kRelative) != 0;
  out.has_content_type = (flags & kHasContentType) != 0;
  out.complete = (flags & kComplete) != 0;
  out.form = static_cast<index::IndexForm>(*p++);
  out.number = static_cast<long>(unzigzag(get_varint(p)));
  out.last_accessed = unzigzag(get_varint(p));
  out.last_modified = unzigzag(get_varint(p));
  const std::size_t first = k - k % kGroup;
  const auto shared = static_cast<std::size_t>(get_varint(p));
  if (first != k) {
    const char* q = entries_[first].packed + 2;
    for (int field = 0; field < 4; ++field) get_varint(q);  // to the path
    get_text(q, out.cached_path);
    out.cached_path.resize(shared);
  } else {
    out.cached_path.clear();
  }
  const auto rest = static_cast<std::size_t>(get_varint(p));
  out.cached_path.append(p, rest);
  p += rest;
  out.content_type = types_[entry.content_type];
  get_text(p, out.visited);
  get_text(p, out.http_headers);
  if ((flags & kUrlAsSerialised) != 0) {
    out.url.assign(entry.url_view());
  } else {
    get_text(p, out.url);
  }
}

std::size_t Plan::size() const { return entries_.size(); }

std::string_view Plan::url(std::size_t k) const {
  return entries_[k].url_view();
}

Placement Plan::placement(std::size_t k) const {
  const Entry& entry = entries_[k];
  Placement placement;
  placement.refusal = refusals_[entry.refusal];
  const auto flags = static_cast<std::uint8_t>(*entry.packed);
  if ((flags & kComplete) == 0) return placement;
  if (entry.file != kNone) append_local(entry.file, placement.local);
  placement.has_host = (entry.flags & kHasHost) != 0;
  placement.renamed = (entry.flags & kRenamed) != 0;
  placement.type = types_[entry.type];
  if (entry.url != nullptr) {
    placement.page_url = entry.url_view();
  } else {
    index::CacheRecord record;
    this->record(k, record);
    placement.page_url = std::move(record.url);
  }
  return placement;
}

bool Plan::find(std::string_view url, std::string& local) const {
  const std::optional<std::uint32_t> k = latest(url);
  if (!k) return false;
  const Entry& entry = entries_[*k];
  if ((entry.flags & kUnreadable) != 0 || entry.file == kNone) return false;
  local.clear();
  append_local(entry.file, local);
  return true;
}

bool Plan::sheet_of(std::string_view url, std::string& local) const {
  const std::optional<std::uint32_t> k = latest(url);
  if (!k) return false;
  const Entry& entry = entries_[*k];
  if ((entry.flags & kUnreadable) != 0 || entry.sheet == kNone) return false;
  local.clear();
  append_local(entry.sheet, local);
  return true;
}

std::optional<std::size_t> Plan::claim_sheet(std::string_view url) const {
  const std::optional<std::uint32_t> k = latest(url);
  if (!k) return std::nullopt;
  const Entry& entry = entries_[*k];
  if ((entry.flags & kUnreadable) != 0 || entry.sheet == kNone) {
    return std::nullopt;
  }
  if (sheet_claimed_[*k].exchange(true)) return std::nullopt;
  return *k;
}

}  // namespace veska::run
