// A temporary folder for the benchmarks that work on real files, removed with
// everything in it when the benchmark ends.
#ifndef VESKA_BENCH_TEMP_FOLDER_H_
#define VESKA_BENCH_TEMP_FOLDER_H_

#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace veska::bench {

class TempFolder {
 public:
  TempFolder() {
    std::string name = "/tmp/veska-bench-XXXXXX";
    if (::mkdtemp(name.data()) != nullptr) path_ = name;
  }
  ~TempFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  bool ok() const { return !path_.empty(); }
  std::string file(std::string_view name) const {
    return path_ + "/" + std::string(name);
  }

  // Writes `data` to the file `name`; the file then sits in the page cache.
  bool write(std::string_view name, std::string_view data) const {
    std::FILE* f = std::fopen(file(name).c_str(), "wb");
    if (f == nullptr) return false;
    bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    return std::fclose(f) == 0 && ok;
  }

 private:
  std::string path_;
};

}  // namespace veska::bench
#endif  // VESKA_BENCH_TEMP_FOLDER_H_
