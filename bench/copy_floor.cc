// The floor a parallel run is weighed against: every file below SOURCE read
// once and written once below DEST (folders made as needed) by THREADS
// threads, in 65,280-byte chunks, nothing else.
//
//   veska_copy_floor SOURCE DEST THREADS
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

namespace {

bool copy_one(const std::string& from, const std::string& to) {
  int in = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return false;
  // O_EXCL makes the open fail when the file exists, so DEST must not already hold these files.
  int out = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (out < 0) {
    ::close(in);
    return false;
  }
  // One buffer for each thread, kept from file to file, so threads never share it and pay for its
  // allocation once.
  static thread_local std::vector<char> buffer(65280);
  bool ok = true;
  for (ssize_t n; ok && (n = ::read(in, buffer.data(), buffer.size())) > 0;) {
    ok = ::write(out, buffer.data(), static_cast<std::size_t>(n)) == n;
  }
  ::close(in);
  // close stands first in the test so that the descriptor is released even after a failed write.
  return ::close(out) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: veska_copy_floor SOURCE DEST THREADS\n");
    return 2;
  }
  const std::filesystem::path source = argv[1];
  const std::filesystem::path dest = argv[2];
  const int threads = std::max(1, std::atoi(argv[3]));
  std::vector<std::pair<std::string, std::string>> files;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(source, error);
       !error && it != std::filesystem::recursive_directory_iterator();
       it.increment(error)) {
    // With SOURCE a and DEST b, the entry a/x/y.gif maps to b/x/y.gif.
    const std::filesystem::path to =
        dest / it->path().lexically_relative(source);
    // The walk reaches a folder before its contents, and folders are made here, before the threads
    // start, because copy_one makes none.
    if (it->is_directory()) {
      std::filesystem::create_directories(to, error);
    } else if (it->is_regular_file()) {
      files.emplace_back(it->path().string(), to.string());
    }
  }
  std::filesystem::create_directories(dest, error);
  std::atomic<std::size_t> next{0};
  std::atomic<bool> failed{false};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      // next++ gives each index to one thread: with 3 files and 2 threads, 0 to 2 are copied, then
      // 3 and 4 end the two loops.
      for (std::size_t i; (i = next++) < files.size();) {
        if (!copy_one(files[i].first, files[i].second)) failed = true;
      }
    });
  }
  // The threads hold files, next and failed by reference, so they must end before the result is
  // read and main returns.
  for (std::thread& t : pool) t.join();
  return failed ? 1 : 0;
}
