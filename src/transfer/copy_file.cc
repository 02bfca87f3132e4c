// The file copier.
#include "transfer/copy_file.h"

#include "platform/fs.h"

namespace veska::transfer {
namespace {

Status copy_opened(platform::BinaryFile& in, std::uint64_t total,
                   std::string_view head, const std::string& dest,
                   bool* replaced) {
  platform::ReplacementFile out;
  if (!out.open(dest, platform::ReplacementFile::Links::kReplace,
                platform::ReplacementFile::Placement::kInPlaceWhenNew)) {
    return Status::fatal(FatalCode::kOpenFile, errno);
  }
  if (!head.empty() && !out.file().write_all(head.data(), head.size())) {
    return Status::fatal(FatalCode::kWrite, errno);
  }
  // The file may have grown since its size was taken.
  Status copied = copy_chunks(in, out.file(),
                              total > head.size() ? total - head.size() : 0);
  if (!copied.ok()) return copied;  // `out` removes what it wrote
  in.close();
  // Folders are synced once at the end of the run, not per file.
  if (!out.commit(/*sync=*/false)) return commit_failure(errno);
  if (replaced != nullptr) *replaced = out.renamed();
  return Status::done();
}

}  // namespace

Status copy_file(const std::string& source, const std::string& dest,
                 bool* replaced) {
  platform::BinaryFile in;
  if (!in.open_read(source)) return Status::no_source();
  platform::FileInfo info;
  if (!in.info(info)) return Status::fatal(FatalCode::kRead, errno);
  // A folder opens for reading on POSIX, but reads fail.
  if (info.is_folder) return Status::fatal(FatalCode::kRead, EISDIR);
  return copy_open_file(in, static_cast<std::uint64_t>(info.size), {}, dest,
                        replaced);
}

Status copy_open_file(platform::BinaryFile& in, std::uint64_t total,
                      std::string_view head, const std::string& dest,
                      bool* replaced) {
  return fatal_on_bad_alloc(
      [&] { return copy_opened(in, total, head, dest, replaced); });
}

}  // namespace veska::transfer
