// The report hears a page's links from the workers, in any order and before
// its record is finished: only the links of records then heard transferred
// count, under the record's sequence.
#include "run/report.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include "run/transfer_record.h"
#include "tests/temp_dir.h"

namespace veska::run {
namespace {

class ReportLinksTest : public testing_support::TempDirTest {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    make_folder("www");
    make_folder("cache");
    logdir_ = path("www");
    report_ = std::make_unique<Report>(logdir_, path("report.txt"));
    report_->set_cache(path("cache"), path("cache/fat"));
  }

  std::string output(std::uint32_t sequence) const {
    return logdir_ + "/H/P" + std::to_string(sequence) + ".HTM";
  }

  // The record of page `sequence` read and transferred.
  void transferred(std::uint32_t sequence) {
    RecordJob job;
    job.sequence = sequence;
    job.record.url = "http://h/p" + std::to_string(sequence) + ".html";
    job.output = output(sequence);
    job.converted = true;
    report_->record_read();
    report_->transferred(job);
  }

  // The report written, its lines ending in LF (CR LF on Windows).
  std::string written() {
    EXPECT_TRUE(report_->write(path("report.txt")).ok());
    std::string text = read_file("report.txt");
    std::erase(text, '\r');
    return text;
  }

  std::string logdir_;
  std::unique_ptr<Report> report_;
};

TEST_F(ReportLinksTest, OnlyLinksOfRecordsHeardTransferredCount) {
  // Out of order, before any record is finished. Record 1 fails or is
  // taken back; record 3 comes after the last one finished.
  report_->page_links(2, output(2), {{false, "GONE.GIF"}, {true, "X/ALL.GIF"}});
  report_->page_links(0, output(0), {{false, "GONE.GIF"}});
  report_->page_links(1, output(1),
                      {{false, "TAKEN.GIF"}, {true, "X/ALL.GIF"}});
  report_->page_links(3, output(3), {{false, "LATER.GIF"}});
  transferred(0);
  transferred(2);
  const std::string text = written();
  EXPECT_NE(text.find("Missing targets: 2 (3 links)"), std::string::npos)
      << text;
  EXPECT_NE(text.find("2 links, the first from " + output(0)),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("1 link, the first from " + output(2)), std::string::npos)
      << text;
  EXPECT_EQ(text.find("TAKEN"), std::string::npos) << text;
  EXPECT_EQ(text.find("LATER"), std::string::npos) << text;
}

// A page converted again from its start (a late BASE): the links heard
// before are void, another page's of the same target still count.
TEST_F(ReportLinksTest, LinksHeardBeforeAPageStartedOverAreVoid) {
  report_->page_links(0, output(0),
                      {{false, "WRONG.GIF"}, {false, "BOTH.GIF"}});
  report_->page_links(1, output(1), {{false, "BOTH.GIF"}});
  report_->page_restarted(0);
  report_->page_links(0, output(0), {{true, "B/RIGHT.GIF"}});
  transferred(0);
  transferred(1);
  const std::string text = written();
  EXPECT_NE(text.find("Missing targets: 2 (2 links)"), std::string::npos)
      << text;
  EXPECT_NE(text.find("B/RIGHT.GIF\n    1 link, the first from " + output(0)),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("BOTH.GIF\n    1 link, the first from " + output(1)),
            std::string::npos)
      << text;
  EXPECT_EQ(text.find("WRONG"), std::string::npos) << text;
}

}  // namespace
}  // namespace veska::run
