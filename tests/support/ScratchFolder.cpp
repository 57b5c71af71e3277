/*
 * Makes a uniquely named folder under the system's temporary directory, moves the whole process
 * into it, and undoes both on destruction. The path kept at construction is the base of later
 * reads and writes. A folder that cannot be made or a file that cannot be written is recorded as a
 * test failure.
 */
#include "support/ScratchFolder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "host/HostPaths.h"

namespace fs = std::filesystem;

ScratchFolder::ScratchFolder() {
  previous_ = fs::current_path().string();
  std::string pattern = (fs::temp_directory_path() / "zk_scratch_XXXXXX").string();
  // mkdtemp replaces the six X's in place. On failure posix_ stays empty, which tells the
  // destructor to remove nothing.
  if (mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "no scratch folder";
    return;
  }
  posix_ = pattern;
  fs::current_path(posix_);
  if (!HostPosixToWindowsPath(posix_, &windows_)) ADD_FAILURE() << "no Windows form of " << posix_;
}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  // Leave the folder before deleting it.
  fs::current_path(previous_, ignored);
  if (!posix_.empty()) fs::remove_all(posix_, ignored);
}

void ScratchFolder::MakeFolder(const std::string& relative) const {
  fs::create_directories(fs::path(posix_) / relative);
}

void ScratchFolder::WriteFile(const std::string& relative, const std::vector<uint8_t>& bytes) const {
  const fs::path path = fs::path(posix_) / relative;
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) ADD_FAILURE() << "cannot write " << path;
}

void ScratchFolder::WriteFile(const std::string& relative, const std::string& text) const {
  WriteFile(relative, std::vector<uint8_t>(text.begin(), text.end()));
}

std::string ScratchFolder::ReadFile(const std::string& relative) const {
  std::ifstream in(fs::path(posix_) / relative, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}
