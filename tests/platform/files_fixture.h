// The fixture of the file tests: a fresh directory per test, and helpers
// that make and read files through the platform.
//
// Invariant: a test's files live only in its own directory, which is made
// writable again and removed when the test ends.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>

#include "platform/files.h"

namespace platform::file_tests {

namespace fs = std::filesystem;

constexpr uint32_t kBoth = kAccessRead | kAccessWrite;
constexpr uint32_t kShareBoth = kShareRead | kShareWrite;

// Closes a handle at the end of a scope.
struct OpenedFile {
  FileHandle handle;
  explicit OpenedFile(FileHandle h) : handle(h) {}
  OpenedFile(const OpenedFile&) = delete;
  ~OpenedFile() {
    if (handle != kInvalidFile) FileClose(handle);
  }
  bool valid() const { return handle != kInvalidFile; }
};

class FilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device seed;
    directory_ = fs::temp_directory_path() / ("cut_platform_files_" + std::to_string(seed()));
    fs::create_directories(directory_);
  }
  void TearDown() override {
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(directory_, ignored)) {
      fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add, ignored);
    }
    fs::remove_all(directory_, ignored);
  }

  std::string PathOf(const char* name) const { return (directory_ / name).string(); }

  // A file holding the given bytes, made through the platform.
  std::string MakeFile(const char* name, const std::string& bytes) {
    const std::string path = PathOf(name);
    OpenedFile file(FileOpen(path.c_str(), kAccessWrite, 0, kCreateAlways, kAttributeNormal));
    EXPECT_TRUE(file.valid());
    uint32_t done = 0;
    EXPECT_TRUE(FileWrite(file.handle, bytes.data(), static_cast<uint32_t>(bytes.size()), &done));
    EXPECT_EQ(done, bytes.size());
    return path;
  }

  // A read-only file holding "ro", written through the handle that created it.
  std::string MakeReadOnlyFile() {
    const std::string path = PathOf("ro.bin");
    OpenedFile file(FileOpen(path.c_str(), kBoth, 0, kCreateAlways, kAttributeReadOnly));
    EXPECT_TRUE(file.valid());
    uint32_t done = 0;
    EXPECT_TRUE(FileWrite(file.handle, "ro", 2, &done));
    return path;
  }

  static std::string ReadAll(FileHandle file) {
    EXPECT_EQ(FileSeek(file, 0, kSeekBegin), 0u);
    std::string bytes(4096, '\0');
    uint32_t done = 0;
    EXPECT_TRUE(FileRead(file, bytes.data(), static_cast<uint32_t>(bytes.size()), &done));
    bytes.resize(done);
    return bytes;
  }

  std::string Contents(const std::string& path) {
    OpenedFile file(FileOpen(path.c_str(), kAccessRead, kShareBoth, kOpenExisting, 0));
    EXPECT_TRUE(file.valid());
    return file.valid() ? ReadAll(file.handle) : std::string();
  }

  fs::path directory_;
};

}  // namespace platform::file_tests
