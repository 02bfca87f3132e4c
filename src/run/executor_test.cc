// The record path from a placed record to the listener: RecordTransfer, the
// Plan's placements and both executors, heard by a recording listener.
#include "run/executor.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "run/placement.h"
#include "run/plan.h"
#include "run/record_listener.h"
#include "run/settings.h"
#include "run/transfer_record.h"
#include "tests/temp_dir.h"

namespace veska::run {
namespace {

using testing_support::status_name;

// Every outcome as one line: "refused URL: why", "folder FOLDER", "done
// OUTPUT", "no source OUTPUT".
class RecordingListener : public RecordListener {
 public:
  void record_read() override { ++read; }
  void refused(const RecordJob& job) override {
    heard.push_back("refused " + job.record.url + ": " +
                    std::string(job.placement.refusal.reason));
  }
  void folder_failed(const RecordJob& job) override {
    heard.push_back("folder " + job.failed_folder);
  }
  void transferred(const RecordJob& job) override {
    heard.push_back(status_name(job.status) + " " + job.output);
  }

  int read = 0;
  std::vector<std::string> heard;
};

class RecordPathTest : public testing_support::TempDirTest,
                       public testing::WithParamInterface<unsigned> {
 protected:
  void SetUp() override {
    TempDirTest::SetUp();
    make_folder("cache");
    make_folder("www");
    settings_.logdir = path("www");
  }

  index::CacheRecord record(const std::string& url, const std::string& file,
                            long number) {
    index::CacheRecord r;
    r.url = url;
    r.cached_path = path("cache/" + file);
    r.number = number;
    r.complete = true;
    return r;
  }

  // Runs the records through an executor of GetParam() workers, placed by
  // the naming rules; the status the run ends with.
  Status run_records(std::vector<index::CacheRecord> records) {
    RecordTransfer transfer(settings_, {}, listener_);
    std::unique_ptr<Executor> executor =
        make_executor(transfer, GetParam(), settings_.logdir);
    naming::MappedUrl mapped;
    for (index::CacheRecord& r : records) {
      Status s =
          executor->submit(r, place_by_naming_rules(r, settings_, mapped));
      if (s.is_fatal()) break;
    }
    return executor->finish_all();
  }

  Settings settings_;
  RecordingListener listener_;
};

TEST_P(RecordPathTest, RefusalsCollisionsAndMissingFilesAreHeardInOrder) {
  write_file("cache/1", "first");
  write_file("cache/2", "second");
  const Status end = run_records({
      record("http://h/a.gif", "1", 2),
      record("http://h/../../up.gif", "1", 3),
      record("http://h/A.GIF", "2", 4),  // the same local name: the later wins
      record("http://h/gone.gif", "none", 5),
  });
  EXPECT_EQ(status_name(end), "done");
  EXPECT_EQ(listener_.read, 4);
  EXPECT_EQ(listener_.heard, (std::vector<std::string>{
                                 "done " + path("www/H/A.GIF"),
                                 "refused http://h/../../up.gif: its path "
                                 "climbs above LOGDIR",
                                 "done " + path("www/H/A.GIF"),
                                 "no source " + path("www/H/GONE.GIF"),
                             }));
  EXPECT_EQ(read_file("www/H/A.GIF"), "second");
}

// A record whose folder is a file ends the run: it is told after every
// record before it and none after, whatever was in flight.
TEST_P(RecordPathTest, FatalOutcomeInTheMiddleIsTheLastHeard) {
  write_file("cache/1", "x");
  std::vector<index::CacheRecord> records;
  records.reserve(81);
  long number = 1;
  for (int i = 0; i < 40; ++i) {
    records.push_back(
        record("http://h/f" + std::to_string(i) + ".gif", "1", ++number));
  }
  records.push_back(record("http://h/f3.gif/below.gif", "1", ++number));
  for (int i = 0; i < 40; ++i) {
    records.push_back(
        record("http://h/g" + std::to_string(i) + ".gif", "1", ++number));
  }
  const Status end = run_records(records);
  EXPECT_EQ(status_name(end), "fatal 2");
  ASSERT_EQ(listener_.heard.size(), 41u);
  EXPECT_EQ(listener_.heard.back(), "folder " + path("www/H/F3.GIF"));
}

INSTANTIATE_TEST_SUITE_P(Workers, RecordPathTest, testing::Values(1u, 8u),
                         [](const testing::TestParamInfo<unsigned>& p) {
                           return "Jobs" + std::to_string(p.param);
                         });

// The plan's placements: one object per URL, a "~1" name for a second URL
// with the same 8.3 name, and the unsafe-path refusal.
TEST(PlanTest, PlacesEachUrlOnceAndRenamesCollisions) {
  Settings settings;
  Plan plan(settings);
  auto add = [&plan](const std::string& url) {
    index::CacheRecord r;
    r.url = url;
    r.complete = true;
    plan.add(std::move(r));
  };
  add("http://h/abc-one-defgh.html");
  add("http://h/abc-two-defgh.html");
  add("http://H:80/abc-one-defgh.html#top");
  add("http://[/../x.gif");  // no URL: named as written
  plan.finish();
  std::vector<std::string> got;
  for (std::size_t k = 0; k < plan.size(); ++k) {
    const Placement p = plan.placement(k);
    got.push_back(p.refused() ? std::string(p.refusal.reason)
                              : p.local + (p.renamed ? " ~" : ""));
  }
  EXPECT_EQ(got, (std::vector<std::string>{
                     "H/ABCDEFGH.HTM",
                     "H/ABCDEF~1.HTM ~",
                     "H/ABCDEFGH.HTM",
                     "its path has a part that names no file or folder",
                 }));
  std::string local;
  ASSERT_TRUE(plan.find("http://h/abc-two-defgh.html", local));
  EXPECT_EQ(local, "H/ABCDEF~1.HTM");
  EXPECT_FALSE(plan.find("http://h/never.gif", local));
}

}  // namespace
}  // namespace veska::run
