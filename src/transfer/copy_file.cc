// The file copier, and how every transfer opens its source and places its
// output.
#include "transfer/copy_file.h"

#include <limits>

#include "platform/fs.h"

namespace veska::transfer {

Status open_input(const std::string& source, platform::BinaryFile& in,
                  platform::FileInfo& info, Output* output) {
  if (!in.open_read(source)) return Status::no_source();
  if (!in.info(info)) return Status::fatal(FatalCode::kRead, errno);
  // A FIFO would block or feed us another program's bytes, a device never
  // ends, a folder cannot be read: none is a cached file.
  if (!info.is_regular) {
    if (output != nullptr) output->source_kind = info.kind;
    return Status::no_source();
  }
  if (output != nullptr && output->guard != nullptr) {
    output->clash = output->guard->output_named(info.id);
    if (!output->clash.empty()) return Status::fatal(FatalCode::kOpenFile, 0);
  }
  return Status::done();
}

platform::ReplacementFile* open_output(const std::string& dest,
                                       platform::ReplacementFile& local,
                                       Output* output) {
  platform::ReplacementFile& out =
      output != nullptr && output->defer ? output->pending : local;
  const auto placement =
      output != nullptr && output->beside
          ? platform::ReplacementFile::Placement::kBeside
          : platform::ReplacementFile::Placement::kInPlaceWhenNew;
  if (!out.open(dest, platform::ReplacementFile::Links::kReplace, placement,
                output != nullptr ? output->first_temporary : 0)) {
    return nullptr;
  }
  if (output != nullptr && output->has_own) out.replace_own(output->own);
  return &out;
}

Status place_output(platform::ReplacementFile& out, Output* output) {
  if (output != nullptr && output->defer) {
    // A window of records waiting for their turn holds no descriptors.
    if (!(output->place_when_new ? out.place_keeping_old()
                                 : out.close_unplaced())) {
      return commit_failure(errno);
    }
    output->replaced = out.renamed();
    output->placed_new = out.placed_new();
    output->id = out.id();
    return Status::done();
  }
  // Folders are synced once at the end of the run, not per file.
  if (!out.commit(/*sync=*/false)) return commit_failure(errno);
  if (output != nullptr) {
    output->replaced = out.renamed();
    output->placed_new = out.placed_new();
    output->id = out.id();
  }
  return Status::done();
}

Status copy_file(const std::string& source, const std::string& dest,
                 Output* output) {
  platform::BinaryFile in;
  platform::FileInfo info;
  if (Status opened = open_input(source, in, info, output); !opened.ok()) {
    return opened;
  }
  return copy_open_file(in, static_cast<std::uint64_t>(info.size), {}, dest,
                        output);
}

Status copy_open_file(platform::BinaryFile& in, std::uint64_t total,
                      std::string_view head, const std::string& dest,
                      Output* output) {
  return fatal_on_bad_alloc([&] {
    platform::ReplacementFile local;
    platform::ReplacementFile* out = open_output(dest, local, output);
    if (out == nullptr) return Status::fatal(FatalCode::kOpenFile, errno);
    if (!head.empty() && !out->file().write_all(head.data(), head.size())) {
      const int error = errno;
      out->abandon();
      return Status::fatal(FatalCode::kWrite, error);
    }
    // The file may have grown since its size was taken; one of size 0 (a
    // /proc file) may hold bytes all the same, so it is read to its end.
    const std::uint64_t rest = total == 0
                                   ? std::numeric_limits<std::uint64_t>::max()
                               : total > head.size() ? total - head.size()
                                                     : 0;
    Status copied = copy_chunks(in, out->file(), rest);
    if (!copied.ok()) {
      out->abandon();
      return copied;
    }
    in.close();
    return place_output(*out, output);
  });
}

}  // namespace veska::transfer
