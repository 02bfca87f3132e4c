// Finding the cache index and deciding its form.
#include "index/cache_index.h"

#include <algorithm>
#include <array>
#include <cerrno>

#include "index/cache_db.h"
#include "index/ie_cache.h"
#include "index/text_index.h"
#include "naming/ascii.h"

namespace veska::index {
namespace {

// Enough first bytes for every form's signature.
constexpr std::size_t kHeadSize = 32;

struct Form {
  IndexForm form;
  bool (*matches)(std::span<const unsigned char> head);
  Status (*open)(IndexSource& source, std::unique_ptr<IndexReader>& reader);
};

// Each form that has a signature, one line each; an index that matches none
// is the text index.
constexpr Form kForms[] = {
    {IndexForm::kDb, is_db_hash, open_db_index},
    {IndexForm::kIe, is_ie_cache, open_ie_index},
};

// Opens the index into `file` and puts its path in `opened`; false, with
// the errno of the failed open of `index_path` or CACHEDIR/fat in
// `error_number`, when none opens.
bool open_index_file(const std::string& cachedir, const std::string& index_path,
                     platform::BinaryFile& file, std::string& opened,
                     int& error_number) {
  if (!index_path.empty()) {
    opened = index_path;
    if (file.open_read(index_path)) return true;
    error_number = errno;
    return false;
  }
  opened = cachedir + "/fat";
  if (file.open_read(opened)) return true;
  error_number = errno;
  // A cache copied off a DOS disk may say FAT; later versions keep fat.db
  // (Windows) or index.db (Unix); Internet Explorer's Content.IE5 holds
  // index.dat. The content decides the form.
  std::vector<std::string> names;
  if (!platform::list_files(cachedir, names)) return false;
  for (std::string_view wanted : kIndexNames) {
    for (const std::string& name : names) {
      if (naming::ascii_upper(name) != wanted) continue;
      std::string path = cachedir;
      path += '/';
      path += name;
      if (file.open_read(path)) {
        opened = std::move(path);
        return true;
      }
    }
  }
  opened = cachedir + "/fat";
  return false;
}

}  // namespace

std::string_view form_name(IndexForm form) {
  switch (form) {
    case IndexForm::kText:
      return "text index";
    case IndexForm::kDb:
      return "DB index";
    case IndexForm::kIe:
      return "IE index";
  }
  return {};
}

bool CacheRecord::not_html() const {
  if (!has_content_type) return false;
  std::string_view type = content_type;
  type = type.substr(0, type.find(';'));
  while (!type.empty() && type.back() == ' ') type.remove_suffix(1);
  return naming::ascii_upper(type) != "TEXT/HTML";
}

Status read_whole(IndexSource& source, std::vector<unsigned char>& bytes) {
  bytes.assign(source.head.begin(), source.head.end());
  bytes.resize(std::max<std::size_t>(bytes.size(),
                                     static_cast<std::size_t>(source.size)));
  std::size_t at = source.head.size();
  while (at < bytes.size()) {
    std::int64_t got = source.file.read(bytes.data() + at, bytes.size() - at);
    if (got < 0) return Status::fatal(FatalCode::kRead, errno);
    if (got == 0) break;
    at += static_cast<std::size_t>(got);
  }
  bytes.resize(at);
  source.file.close();
  return Status::done();
}

Status CacheIndex::open(const std::string& cachedir,
                        const std::string& index_path) {
  IndexSource source;
  source.cachedir = cachedir;
  int open_error = 0;
  if (!open_index_file(cachedir, index_path, source.file, source.path,
                       open_error)) {
    return Status::fatal(FatalCode::kIndexOpen, open_error);
  }
  path_ = source.path;
  platform::FileInfo info;
  if (!source.file.info(info)) {
    return Status::fatal(FatalCode::kIndexOpen, errno);
  }
  kind_ = info.kind;
  id_ = info.id;
  // A folder opens here but is no index; on DOS it could not be opened. A
  // FIFO or a device (opened without blocking) is none either.
  if (info.is_folder) return Status::fatal(FatalCode::kIndexOpen, EISDIR);
  if (!info.is_regular) return Status::fatal(FatalCode::kIndexOpen, EINVAL);
  source.size = info.size;

  std::array<unsigned char, kHeadSize> head{};
  std::size_t have = 0;
  while (have < head.size()) {
    std::int64_t got = source.file.read(head.data() + have, head.size() - have);
    if (got <= 0) break;  // a read error shows again in the reader
    have += static_cast<std::size_t>(got);
  }
  source.head = std::span<const unsigned char>(head).first(have);
  path_ = source.path;
  for (const Form& form : kForms) {
    if (form.matches(source.head)) {
      form_ = form.form;
      Status opened = form.open(source, reader_);
      refusal_ = std::move(source.refusal);
      return opened;
    }
  }
  form_ = IndexForm::kText;
  return open_text_index(source, reader_);
}

}  // namespace veska::index
