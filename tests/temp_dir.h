// A fresh temporary folder for each test that works on real files, with
// whole-file helpers.
#ifndef VESKA_TESTS_TEMP_DIR_H_
#define VESKA_TESTS_TEMP_DIR_H_

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/status.h"

namespace veska::testing_support {

// A status as a test reads it: "done", "no source", "ended inside a tag",
// or "fatal N" with the program's error code.
inline std::string status_name(const Status& status) {
  switch (status.kind()) {
    case Status::Kind::kDone:
      return "done";
    case Status::Kind::kNoSource:
      return "no source";
    case Status::Kind::kEndedInsideTag:
      return "ended inside a tag";
    case Status::Kind::kFatal:
      break;
  }
  return "fatal " + std::to_string(static_cast<int>(status.code()));
}

class TempDirTest : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = testing::TempDir() + "veska-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    std::error_code error;
    std::filesystem::remove_all(dir_, error);
    EXPECT_FALSE(error) << error.message();
  }

  // `name` below the folder.
  std::string path(std::string_view name) const {
    return dir_ + "/" + std::string(name);
  }
  void write_file(std::string_view name, std::string_view data) const {
    std::FILE* f = std::fopen(path(name).c_str(), "wb");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(std::fwrite(data.data(), 1, data.size(), f), data.size());
    ASSERT_EQ(std::fclose(f), 0);
  }
  // The file's bytes, or "<missing>" when it cannot be opened.
  std::string read_file(std::string_view name) const {
    std::FILE* f = std::fopen(path(name).c_str(), "rb");
    if (f == nullptr) return "<missing>";
    std::string data;
    char block[4096];
    for (std::size_t n; (n = std::fread(block, 1, sizeof block, f)) > 0;) {
      data.append(block, n);
    }
    std::fclose(f);
    return data;
  }

  // The names in the folder, sorted, separated by spaces.
  std::string listing() const {
    std::vector<std::string> all;
    std::error_code error;
    for (const auto& e : std::filesystem::directory_iterator(dir_, error)) {
      all.push_back(e.path().filename().string());
    }
    std::sort(all.begin(), all.end());
    std::string names;
    for (const std::string& n : all) names += (names.empty() ? "" : " ") + n;
    return names;
  }

  std::string dir_;
};

}  // namespace veska::testing_support
#endif  // VESKA_TESTS_TEMP_DIR_H_
