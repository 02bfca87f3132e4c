// A fresh temporary folder for each test that works on real files, with
// whole-file helpers.
#ifndef VESKA_TESTS_TEMP_DIR_H_
#define VESKA_TESTS_TEMP_DIR_H_

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "platform/fs.h"
#include "platform/status.h"
#include "platform/system.h"

namespace veska::testing_support {

// A status as a test reads it: "done", "no source", "ended inside a tag",
// "stopped" or "fatal N" with the program's error code.
inline std::string status_name(const Status& status) {
  switch (status.kind()) {
    case Status::Kind::kDone:
      return "done";
    case Status::Kind::kNoSource:
      return "no source";
    case Status::Kind::kEndedInsideTag:
      return "ended inside a tag";
    case Status::Kind::kStopped:
      return "stopped";
    case Status::Kind::kFatal:
      break;
  }
  return "fatal " + std::to_string(static_cast<int>(status.code()));
}

// The bytes a TextWriter writes for `text` on this system: every newline
// with the platform's line end, and a CR right before a newline with a CR of
// its own where that line end is "\n".
inline std::string on_disk(std::string_view text) {
  std::string bytes;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      const bool after_cr = i > 0 && text[i - 1] == '\r';
      if (after_cr && platform::kLineEnd == "\n") bytes += '\r';
      bytes += platform::kLineEnd;
    } else {
      bytes += text[i];
    }
  }
  return bytes;
}

class TempDirTest : public testing::Test {
 protected:
  // A new folder of a name no one holds, in the program's path form ("/"
  // separators, also where the system's temporary folder has "\\").
  void SetUp() override {
    std::random_device random;
    for (int attempt = 0; attempt < 100 && dir_.empty(); ++attempt) {
      std::string name = testing::TempDir() + "veska-" +
                         std::to_string(random() % 1000000000u);
      std::replace(name.begin(), name.end(), '\\', '/');
      std::error_code error;
      if (std::filesystem::create_directory(name, error)) dir_ = name;
    }
    ASSERT_FALSE(dir_.empty())
        << "no temporary folder in " << testing::TempDir();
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
  void make_folder(std::string_view name) const {
    ASSERT_EQ(platform::make_dir(path(name)), platform::DirResult::kMade)
        << name;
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
