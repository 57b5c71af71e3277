// A fresh temporary folder made the log's start directory: the log settings
// are reset to their load values, the log file is started in it and the
// debugger output is cleared. The folder goes away with the object.
#pragma once

#include <string>

class LogFolder {
 public:
  LogFolder();
  ~LogFolder();
  LogFolder(const LogFolder&) = delete;
  LogFolder& operator=(const LogFolder&) = delete;

  const std::string& PosixPath() const { return posix_; }
  // Contents of a file in the folder ("" when it is missing).
  std::string Read(const std::string& name = "AppLog.txt") const;
  bool Exists(const std::string& name) const;
  // Every line-start stamp "<digits>:" becomes "#:", so texts compare byte
  // for byte whatever the clock said.
  static std::string MaskStamps(const std::string& text);

 private:
  std::string posix_;
};
