/*
 * Forks a child that executes the running program's own file again, found through /proc, with a
 * one-test filter.
 */
#include "support/TestProcess.h"

#include <unistd.h>

#include <vector>

extern char** environ;

pid_t StartThisTestAgain(const std::string& testName, const std::string& variable,
                         const std::string& value, const std::string& folder) {
  char exe[4096];
  const ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (length <= 0) return -1;
  // readlink adds no terminator; the size passed above leaves room for it.
  exe[length] = '\0';
  std::string filter = "--gtest_filter=" + testName;
  std::string marker = variable + "=" + value;
  std::vector<char*> argv = {exe, filter.data(), nullptr};
  std::vector<char*> envp;
  for (char** entry = environ; *entry != nullptr; entry++) envp.push_back(*entry);
  envp.push_back(marker.data());
  envp.push_back(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    if (chdir(folder.c_str()) == 0) execve(exe, argv.data(), envp.data());
    // Reached only when chdir or execve fails; _exit skips the parent's exit handlers.
    _exit(127);
  }
  return child;
}
