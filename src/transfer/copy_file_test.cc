// The file copier on real files.
#include "transfer/copy_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/fs.h"
#include "tests/file_size_limit.h"
#include "tests/temp_dir.h"

namespace veska::transfer {
namespace {

using CopyFileTest = testing_support::TempDirTest;
using testing_support::status_name;

// A file that counts the calls of the copy loop and the chunk it asks for.
struct CountingFile {
  platform::BinaryFile file;
  std::size_t chunk_size = 0;
  int reads = 0;
  int writes = 0;

  std::int64_t read(void* data, std::size_t size) {
    ++reads;
    chunk_size = size;
    return file.read(data, size);
  }
  bool write_all(const void* data, std::size_t size) {
    ++writes;
    return file.write_all(data, size);
  }
};

struct SizeCase {
  std::size_t size;
  std::size_t chunk;
  int reads;
};

void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.size; }

constexpr SizeCase kSizes[] = {
    {0, 1, 0},  // no read at all; the buffer is never of size zero
    {1, 1, 1},         {65279, 65279, 1},         {65280, 65280, 1},
    {65281, 65280, 2}, {3 * 65280 + 5, 65280, 4},
};

class CopySizeTest : public CopyFileTest,
                     public testing::WithParamInterface<SizeCase> {};

TEST_P(CopySizeTest, CopiesEveryByteInWholeChunks) {
  std::string data(GetParam().size, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) {
    data[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);  // CR, LF, 0x1A too
  }
  write_file("src", data);
  ASSERT_TRUE(copy_file(path("src"), path("dst")).ok());
  EXPECT_EQ(read_file("dst"), data);

  CountingFile in;
  CountingFile out;
  ASSERT_TRUE(in.file.open_read(path("src")));
  ASSERT_TRUE(out.file.open_write(path("counted")));
  ASSERT_TRUE(copy_chunks(in, out, data.size()).ok());
  ASSERT_TRUE(out.file.close());
  EXPECT_EQ(read_file("counted"), data);
  std::size_t chunk = std::min(data.size(), copy_chunk_limit);
  ASSERT_NE(allocate_chunk(chunk), nullptr);
  EXPECT_EQ(chunk, GetParam().chunk);
  if (GetParam().reads > 0) {  // an empty file is not read at all
    EXPECT_EQ(in.chunk_size, GetParam().chunk);
  }
  EXPECT_EQ(in.reads, GetParam().reads);
  EXPECT_EQ(out.writes, GetParam().reads);
}

INSTANTIATE_TEST_SUITE_P(Sizes, CopySizeTest, testing::ValuesIn(kSizes));

TEST_F(CopyFileTest, ReplacesALongerExistingFile) {
  write_file("src", "new\r\n\x1A\xFF");
  write_file("dst", std::string(1000, 'o'));
  ASSERT_TRUE(copy_file(path("src"), path("dst")).ok());
  EXPECT_EQ(read_file("dst"), "new\r\n\x1A\xFF");
}

TEST_F(CopyFileTest, MissingSourceCreatesAndChangesNothing) {
  write_file("dst", "keep");
  EXPECT_TRUE(copy_file(path("none"), path("dst")).is_no_source());
  EXPECT_EQ(read_file("dst"), "keep");
  EXPECT_TRUE(copy_file(path("none"), path("new")).is_no_source());
  EXPECT_FALSE(platform::exists(path("new")));
}

TEST_F(CopyFileTest, FailuresAreFatalCodes) {
  write_file("src", "x");
  make_folder("dir");
  Status to_dir = copy_file(path("src"), path("dir"));
  EXPECT_EQ(status_name(to_dir), "fatal 3");
  EXPECT_EQ(to_dir.error_number(), EISDIR);
  // A folder is no cached file: nothing is written, and the kind is told.
  Output output;
  EXPECT_TRUE(copy_file(path("dir"), path("out"), &output).is_no_source());
  EXPECT_EQ(output.source_kind, platform::FileKind::kFolder);
  EXPECT_FALSE(platform::exists(path("out")));
}

// A full disk, made real by a file-size limit in a child process; the copy
// begun leaves nothing.
[[noreturn]] void copy_under_size_limit(const std::string& source,
                                        const std::string& dest) {
  testing_support::limit_file_size(1000);
  Status status = copy_file(source, dest);
  std::_Exit(status.is_fatal() && status.code() == FatalCode::kWrite &&
                     status.error_number() == EFBIG
                 ? 5
                 : 1);
}

TEST_F(CopyFileTest, FullDiskIsFatal5) {
  write_file("src", std::string(5000, 'x'));
  EXPECT_EXIT(copy_under_size_limit(path("src"), path("out")),
              testing::ExitedWithCode(5), "");
  EXPECT_EQ(listing(), "src");
}

// A deferred copy is written and closed but not in place until committed
// (an unnamed new file gets a temporary name to outlive its descriptor);
// dropped, it leaves nothing and an earlier file as it was. Whether it
// renamed over a file is told by the commit.
TEST_F(CopyFileTest, DeferredCopyIsPlacedOnlyByItsCommit) {
  write_file("src", "new");
  for (bool beside : {false, true}) {
    Output output;
    output.defer = true;
    output.beside = beside;
    ASSERT_TRUE(copy_file(path("src"), path("new"), &output).ok());
    EXPECT_FALSE(output.pending.is_open());
    EXPECT_FALSE(platform::exists(path("new")));
    ASSERT_TRUE(output.pending.commit(/*sync=*/false));
    EXPECT_FALSE(output.pending.renamed());
    EXPECT_EQ(read_file("new"), "new");
    platform::remove_file(path("new"));
  }
  write_file("old", "old");
  {
    Output output;
    output.defer = true;
    ASSERT_TRUE(copy_file(path("src"), path("old"), &output).ok());
  }  // dropped
  EXPECT_EQ(read_file("old"), "old");
  EXPECT_EQ(listing(), "old src");
  Output output;
  output.defer = true;
  ASSERT_TRUE(copy_file(path("src"), path("old"), &output).ok());
  ASSERT_TRUE(output.pending.commit(/*sync=*/false));
  EXPECT_TRUE(output.pending.renamed());
  EXPECT_EQ(read_file("old"), "new");
  EXPECT_EQ(listing(), "old src");
}

}  // namespace
}  // namespace veska::transfer
