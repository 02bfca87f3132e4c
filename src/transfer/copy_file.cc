// The file copier.
#include "transfer/copy_file.h"

#include "platform/fs.h"

namespace veska::transfer {

Status copy_file(const std::string& source, const std::string& dest) {
  platform::BinaryFile in;
  if (!in.open_read(source)) return Status::no_source();
  platform::FileInfo info;
  if (!in.info(info)) return Status::fatal(FatalCode::kRead, errno);
  // A folder opens for reading on POSIX, but reads fail.
  if (info.is_folder) return Status::fatal(FatalCode::kRead, EISDIR);

  platform::BinaryFile out;
  if (!out.open_write(dest)) return Status::fatal(FatalCode::kOpenFile, errno);
  Status copied = copy_chunks(in, out, static_cast<std::uint64_t>(info.size));
  if (!copied.ok()) return copied;
  in.close();
  if (!out.close()) return Status::fatal(FatalCode::kWrite, errno);
  return Status::done();
}

}  // namespace veska::transfer
