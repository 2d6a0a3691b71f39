// Real files for tests: a scoped temporary directory and whole-file helpers.
#include <atomic>
#include <filesystem>
#include <fstream>
#include <random>

#include "tests/support/test_host.h"

namespace cut::test {

// Tries up to 100 names made of a random number and a serial number. When all fail, the test is
// marked as failed and path_ stays empty.
TempDirectory::TempDirectory() {
  static std::atomic<uint32_t> serial{0};
  std::random_device random;
  const std::filesystem::path base = std::filesystem::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path candidate =
        base / ("cutfilter-test-" + std::to_string(random()) + "-" + std::to_string(serial++));
    std::error_code error;
    // create_directory gives false for a directory that already exists, so success means that this
    // object made it and may delete it later.
    if (std::filesystem::create_directory(candidate, error)) {
      path_ = candidate.string();
      return;
    }
  }
  ADD_FAILURE() << "could not create a temporary directory under " << base.string();
}

TempDirectory::~TempDirectory() {
  // An empty path_ means that no directory was made, so there is nothing to remove.
  if (path_.empty()) return;
  std::error_code error;
  // The overload with an error code reports a failed removal without throwing a filesystem error
  // out of the destructor.
  std::filesystem::remove_all(path_, error);
}

std::string TempDirectory::File(std::string_view name) const {
  return (std::filesystem::path(path_) / std::string(name)).string();
}

Bytes ReadWholeFile(const std::string& path) {
  // A file that cannot be opened reads as empty, just like a file of no bytes.
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteWholeFile(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  EXPECT_TRUE(out.good()) << "could not write " << path;
}

bool FileExists(const std::string& path) {
  std::error_code error;
  return std::filesystem::exists(path, error);
}

// The join comes before the return, so the body may capture the caller's locals by reference.
void RunOnNewThread(const std::function<void()>& body) {
  std::thread thread(body);
  thread.join();
}

}  // namespace cut::test
