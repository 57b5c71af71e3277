/*
 * Restarts the running executable with a filter for one test, collects the child's standard error
 * through a pipe, then waits for the child to get its exit status.
 */
#include "support/ChildProcess.h"

#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

int RunTestInChild(const std::string& test, const std::vector<std::string>& environment,
                   std::string* errors) {
  char exe[4096];
  const ssize_t length = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (length <= 0) return -1;
  exe[length] = '\0';
  std::string filter = "--gtest_filter=" + test;
  std::vector<char*> argv = {exe, filter.data(), nullptr};
  std::vector<std::string> extra = environment;
  std::vector<char*> envp;
  for (char** entry = environ; *entry != nullptr; entry++) envp.push_back(*entry);
  for (std::string& entry : extra) envp.push_back(entry.data());
  envp.push_back(nullptr);
  int pipeEnds[2];
  if (pipe(pipeEnds) != 0) return -1;
  const pid_t child = fork();
  if (child == 0) {
    dup2(pipeEnds[1], STDERR_FILENO);
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    execve(exe, argv.data(), envp.data());
    // Reached only when execve fails; _exit skips the exit handlers inherited from the parent.
    _exit(127);
  }
  // While the parent held this write end, read would never report end of file and the loop below
  // would hang.
  close(pipeEnds[1]);
  errors->clear();
  char buffer[4096];
  for (ssize_t got; (got = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) errors->append(buffer, got);
  close(pipeEnds[0]);
  int status = 0;
  if (child < 0 || waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
