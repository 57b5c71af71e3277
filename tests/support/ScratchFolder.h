// A fresh temporary folder, made the current directory for the test's
// length; the previous directory comes back and the folder goes away with
// the object.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;

  const std::string& PosixPath() const { return posix_; }
  const std::string& WindowsPath() const { return windows_; }  // "C:\...", no final separator

  // Relative POSIX names below the folder; folders on the way are made.
  void MakeFolder(const std::string& relative) const;
  void WriteFile(const std::string& relative, const std::vector<uint8_t>& bytes) const;
  void WriteFile(const std::string& relative, const std::string& text) const;
  // The file's bytes ("" when it is missing).
  std::string ReadFile(const std::string& relative) const;

 private:
  std::string previous_;
  std::string posix_;
  std::string windows_;
};
