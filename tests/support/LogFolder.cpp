/*
 * Sends the library's log to a new temporary folder and reads it back for the tests. The start
 * directory and the settings go into the global SystemState before StartAppLog runs, so only one
 * such folder can be current at a time.
 */
#include "support/LogFolder.h"

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "core/AppLog.h"
#include "core/StringRoutines.h"
#include "core/SystemState.h"
#include "host/HostKernel.h"
#include "host/HostPaths.h"

LogFolder::LogFolder() {
  // mkdtemp writes the chosen name into this array, so it must be writable.
  char pattern[] = "/tmp/zk-log-XXXXXX";
  if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
  posix_ = pattern;
  std::string windows;
  if (!HostPosixToWindowsPath(posix_, &windows)) throw std::runtime_error("no Windows form");
  CopyString(SystemState.StartDirectory, windows.c_str());
  SystemState.AppLog = AppLogSettings{};
  SystemState.UserWindowMode = 0;
  StartAppLog();
  HostClearDebugOutput();
}

LogFolder::~LogFolder() {
  SystemState.StartDirectory[0] = '\0';
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(posix_, ignored);
}

std::string LogFolder::Read(const std::string& name) const {
  std::ifstream in(posix_ + "/" + name, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

bool LogFolder::Exists(const std::string& name) const {
  return std::filesystem::exists(posix_ + "/" + name);
}

std::string LogFolder::MaskStamps(const std::string& text) {
  static const std::regex stamp("(^|\n)[0-9]+:");
  // $1 puts back the newline that the match consumed.
  return std::regex_replace(text, stamp, "$1#:");
}
