// A fresh temporary folder for each test that works on real files, with
// whole-file helpers.
#ifndef VESKA_TESTS_TEMP_DIR_H_
#define VESKA_TESTS_TEMP_DIR_H_

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace veska::testing_support {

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

  std::string dir_;
};

}  // namespace veska::testing_support
#endif  // VESKA_TESTS_TEMP_DIR_H_
