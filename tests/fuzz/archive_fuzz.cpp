// libFuzzer target: an archive file from outside. Opens it as an archive
// from a file, explores it, then opens its members once more through the
// archive-aware file access ("fuzz\..." lies below the archive "FUZZ.ZKA");
// the same bytes also go to the LZ decoder. The file lives in a folder of
// the process's own in memory (TMPDIR when it is memory-backed, else
// /dev/shm; a file system on disk makes each input's write cost
// milliseconds), or in ZK_FUZZ_WORK_FOLDER when that names one (the same
// path every time, and no folder listings kept, for a run that must repeat
// itself exactly; the fuzz scripts put it in memory). When that folder is
// the current one, the names are relative, so nothing above it is ever
// looked at; otherwise they are absolute. The target never changes the
// current folder, and member names that would climb out of the archive's
// folder are not opened (what lies outside changes between runs).
#include <fcntl.h>
#include <linux/magic.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "archive_fuzz_common.h"
#include "core/ArchiveFileAccess.h"
#include "core/ArchiveFormat.h"
#include "core/FileAccess.h"
#include "host/HostPaths.h"

namespace {

std::string WorkFolder;      // POSIX
std::string ArchivePath;     // POSIX
std::string ArchiveName;     // Windows form, as the library takes it
std::string MemberFolder;    // Windows form of the folder the archive covers

bool InMemory(const char* folder) {
  struct statfs info;
  return folder != nullptr && folder[0] == '/' && access(folder, W_OK) == 0 &&
         statfs(folder, &info) == 0 &&
         (info.f_type == TMPFS_MAGIC || info.f_type == RAMFS_MAGIC);
}

// Where the process's folder goes: a memory-backed folder when there is
// one, else TMPDIR or /tmp.
std::string WorkFolderBase() {
  const char* tmpdir = std::getenv("TMPDIR");
  if (InMemory(tmpdir)) return tmpdir;
  if (InMemory("/dev/shm")) return "/dev/shm";
  return tmpdir != nullptr && tmpdir[0] == '/' ? tmpdir : "/tmp";
}

bool IsCurrentFolder(const char* folder) {
  struct stat current, named;
  return stat(".", &current) == 0 && stat(folder, &named) == 0 && current.st_dev == named.st_dev &&
         current.st_ino == named.st_ino;
}

// A member name whose parts never go up ("..") and never name a drive.
bool StaysInsideFolder(const std::string& path) {
  bool partStart = true;
  for (size_t i = 0; i < path.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(path[i]);
    if (c == ':') return false;
    if (c == '\\' || c == '/') {
      partStart = true;
      continue;
    }
    if (partStart && c == '.' && i + 1 < path.size() && path[i + 1] == '.') return false;
    partStart = false;
    if (((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) && i + 1 < path.size()) ++i;  // trail byte
  }
  return true;
}

void RemoveWorkFolder() {
  std::remove(ArchivePath.c_str());
  rmdir(WorkFolder.c_str());
}

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "archive_fuzz: %s %s: %s\n", what, ArchivePath.c_str(), std::strerror(errno));
  std::abort();
}

// Plain descriptors: a stdio buffer per input would cost more than the write.
void WriteArchiveFile(const uint8_t* data, size_t size) {
  const int fd = open(ArchivePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) Fail("cannot create");
  size_t done = 0;
  while (done < size) {
    const ssize_t n = write(fd, data + done, size - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) Fail("cannot write");
    done += static_cast<size_t>(n);
  }
  if (close(fd) != 0) Fail("cannot write");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* fixed = std::getenv("ZK_FUZZ_WORK_FOLDER");
  if (fixed != nullptr && fixed[0] == '/') {
    WorkFolder = fixed;
    HostKeepFolderListings(false);  // what is kept would depend on the clock
  } else {
    std::string pattern = WorkFolderBase() + "/zk_archive_fuzz_XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
      std::perror("archive_fuzz: no work folder");
      std::abort();
    }
    WorkFolder = pattern;
    std::atexit(RemoveWorkFolder);
  }
  ArchivePath = WorkFolder + "/FUZZ.ZKA";
  if (fixed != nullptr && IsCurrentFolder(fixed)) {
    ArchiveName = "FUZZ.ZKA";
    MemberFolder = "fuzz\\";
  } else {
    std::string windowsFolder;
    if (!HostPosixToWindowsPath(WorkFolder, &windowsFolder)) std::abort();
    ArchiveName = windowsFolder + "\\FUZZ.ZKA";
    MemberFolder = windowsFolder + "\\fuzz\\";
  }
  InitArchiveLayer();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzDecoder(data, size);
  WriteArchiveFile(data, size);

  ArchiveObject archive;
  ClearArchiveObject(&archive);
  if (OpenArchiveObject(&archive, ArchiveName.c_str()) != 0) return 0;
  const std::vector<std::string> paths = ExploreArchive(&archive);
  CloseArchiveObject(&archive);

  for (const std::string& path : paths) {
    if (!StaysInsideFolder(path)) continue;
    const intptr_t handle = ArchiveAwareFileAccessSet.Open((MemberFolder + path).c_str(), 0, 1);
    if (handle == 0) continue;
    unsigned char buffer[64];
    ArchiveAwareFileAccessSet.Read(buffer, 4, 16, handle);
    ArchiveAwareFileAccessSet.Seek(handle, 0, 2);
    ArchiveAwareFileAccessSet.Read(buffer, 1, 1, handle);
    ArchiveAwareFileAccessSet.Close(handle);
    break;
  }
  // The next input is written over this file: nothing may stay open on it.
  EndArchiveLayer();
  InitArchiveLayer();
  return 0;
}
