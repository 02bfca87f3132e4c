// What ArchiveWriter does with files: both appear only at commit, an
// abandoned or failed archive leaves earlier files as they were, a payload
// shorter than promised is a read error. The formats themselves are
// checked by tests/archive/archive_oracle_test.py against warcio and
// zipfile.
#include "archive/archive_writer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>

#include "platform/fs.h"
#include "tests/temp_dir.h"

namespace veska::archive {
namespace {

using testing_support::status_name;

class ArchiveWriterTest : public testing_support::TempDirTest {
 protected:
  Status add(ArchiveWriter& writer, const std::string& name,
             std::uint64_t size) {
    platform::BinaryFile payload;
    EXPECT_TRUE(payload.open_read(path(name)));
    const std::string url = "http://example.com/" + name;
    ArchiveRecord record;
    record.url = url;
    record.record_number = 1;
    record.content_type = "text/html";
    record.is_html = true;
    return writer.add(record, payload, size);
  }

  ArchiveInfo info_{"veska test", "/cache/fat", "text", 0};
};

TEST_F(ArchiveWriterTest, FilesAppearOnlyAtCommit) {
  write_file("page", "<title>x</title>");
  write_file("old.wacz", "earlier");
  ArchiveWriter writer;
  ASSERT_EQ(status_name(writer.open(path("a.warc"), path("old.wacz"), info_)),
            "done");
  ASSERT_EQ(status_name(add(writer, "page", 16)), "done");
  EXPECT_FALSE(platform::exists(path("a.warc")));
  EXPECT_EQ(read_file("old.wacz"), "earlier");
  ASSERT_EQ(status_name(writer.commit()), "done");
  EXPECT_EQ(read_file("a.warc").substr(0, 10), "WARC/1.1\r\n");
  EXPECT_EQ(read_file("old.wacz").substr(0, 4), "PK\x03\x04");
  std::vector<std::string> names;
  ASSERT_TRUE(platform::list_files(dir_, names));
  EXPECT_EQ(names.size(), 3u);  // no temporary file left
}

TEST_F(ArchiveWriterTest, AShortPayloadIsAReadErrorAndAbandonKeepsOldFiles) {
  write_file("page", "short");
  write_file("a.warc", "earlier");
  ArchiveWriter writer;
  ASSERT_EQ(status_name(writer.open(path("a.warc"), "", info_)), "done");
  const Status s = add(writer, "page", 6);
  EXPECT_EQ(status_name(s), "fatal 4");
  EXPECT_EQ(s.error_number(), EIO);
  writer.abandon();
  EXPECT_EQ(read_file("a.warc"), "earlier");
  std::vector<std::string> names;
  ASSERT_TRUE(platform::list_files(dir_, names));
  EXPECT_EQ(names.size(), 2u);
}

// A record prepared ahead (as a run's workers do) and added later: bytes
// held go in as they were read, a payload read again must not have changed.
TEST_F(ArchiveWriterTest, APayloadReadAgainMustBeTheOneDigested) {
  write_file("held", "<title>held</title>");
  write_file("page", "<title>read</title>");
  ArchiveWriter writer;
  ASSERT_EQ(status_name(writer.open(path("a.warc"), "", info_)), "done");
  ArchiveRecord record;
  record.url = "http://example.com/";
  auto prepare = [&](const std::string& name, bool hold) {
    platform::BinaryFile payload;
    EXPECT_TRUE(payload.open_read(path(name)));
    auto prepared = std::make_shared<PreparedRecord>();
    EXPECT_EQ(status_name(writer.prepare(record, payload, 19, hold, *prepared)),
              "done");
    return prepared;
  };
  auto held = prepare("held", true);
  auto again = prepare("page", false);
  write_file("held", "<title>gone</title>");
  write_file("page", "<title>gone</title>");
  ASSERT_EQ(status_name(writer.add(held, nullptr)), "done");
  platform::BinaryFile payload;
  ASSERT_TRUE(payload.open_read(path("page")));
  const Status s = writer.add(again, &payload);
  EXPECT_EQ(status_name(s), "fatal 4");
  EXPECT_EQ(s.error_number(), EIO);
  writer.abandon();
  EXPECT_FALSE(platform::exists(path("a.warc")));
}

TEST_F(ArchiveWriterTest, OpenFailsWithoutATargetOrItsFolder) {
  ArchiveWriter writer;
  EXPECT_EQ(status_name(writer.open("", "", info_)), "fatal 3");
  EXPECT_EQ(status_name(writer.open(path("a.warc"), path("no/a.wacz"), info_)),
            "fatal 3");
  std::vector<std::string> names;
  ASSERT_TRUE(platform::list_files(dir_, names));
  EXPECT_TRUE(names.empty());  // the WARC begun first is gone again
}

}  // namespace
}  // namespace veska::archive
