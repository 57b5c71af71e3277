/*
 * Wraps the POSIX calls for reading the record and for writing it through a temporary file. The
 * lock on a temporary file marks it as in use: its creator holds it until the stream is closed,
 * and the clean-up removes only files whose lock it can take. Both check after locking that the
 * name still leads to the file they opened.
 */
#include "RecordFiles.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

bool SameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// The file at `name` is still the one open as `fd`.
bool StillNamed(int fd, const char* name) {
  // The name is examined with lstat, so a symbolic link put in its place does not pass for the
  // open file.
  struct stat open{}, named{};
  return fstat(fd, &open) == 0 && lstat(name, &named) == 0 && SameFile(open, named);
}

}  // namespace

std::FILE* OpenRegularFileForReading(const char* name) {
  const int fd = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return nullptr;
  struct stat info{};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    close(fd);
    return nullptr;
  }
  // Non-blocking mode served only the open, which would otherwise wait on a FIFO; the stream gets
  // a normal descriptor.
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  std::FILE* file = fdopen(fd, "rb");
  if (file == nullptr) close(fd);
  return file;
}

ReplaceCheck CheckReplaceable(const char* name) {
  const int fd = open(name, O_RDWR | O_NONBLOCK | O_CLOEXEC);
  // Only a missing name counts as absent; a folder or a file without write permission is refused.
  if (fd < 0) return errno == ENOENT ? ReplaceCheck::Absent : ReplaceCheck::Refused;
  struct stat info{};
  const bool regular = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  close(fd);
  return regular ? ReplaceCheck::Writable : ReplaceCheck::Refused;
}

std::FILE* CreateLockedFile(const char* name) {
  const int fd = open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return nullptr;
  // Between the creation and the lock another save may have taken the file
  // for a dead writer's and removed it: then this one is given up.
  if (flock(fd, LOCK_EX | LOCK_NB) != 0 || !StillNamed(fd, name)) {
    close(fd);
    return nullptr;
  }
  std::FILE* file = fdopen(fd, "wb");
  if (file == nullptr) {
    close(fd);
    unlink(name);
  }
  return file;
}

void RemoveIfStale(const std::string& name) {
  const int fd = open(name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return;
  struct stat info{};
  if (fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
      StillNamed(fd, name.c_str())) {
    // The lock is still held while the name goes, so a creator that has not locked its file yet
    // fails and gives it up.
    unlink(name.c_str());
  }
  close(fd);
}
