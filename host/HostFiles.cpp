// The kernel's file calls on POSIX descriptors. Names are Windows-form and
// Shift-JIS; HostPaths maps them. Share modes are not enforced: POSIX has no
// such locks and nothing in the system depends on a refused share.
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <unordered_set>

#include "host/HostCodePage.h"
#include "host/HostFileHandles.h"
#include "host/HostKernel.h"
#include "host/HostPaths.h"
#include "host/HostTempFiles.h"

namespace {

// Serves Win32 file, directory and temporary-name calls with POSIX descriptors. A file HANDLE is
// the address of a heap HostFile: OpenFile and CreateTempFileAt pass new descriptors to
// RegisterFile, the read, write, seek and size calls look them up with FindFile, and
// HostCloseFileHandle unregisters and frees them. One mutex guards both the set of open handles
// and the files held against deletion. It is not held during the I/O itself, so a handle must not
// be closed while another thread's call is still using it.
struct HostFile {
  int Descriptor;
};

// Open file handles. A handle is checked against this set before use, so
// an event or thread handle passed to a file call is refused, not misread.
std::mutex& FilesMutex() {
  static std::mutex mutex;
  return mutex;
}
std::unordered_set<HostFile*>& OpenFiles() {
  static std::unordered_set<HostFile*> files;
  return files;
}

HostFile* FindFile(HANDLE handle) {
  auto* file = static_cast<HostFile*>(handle);
  // The cast pointer is only compared with the set's members, so a null or a handle of another
  // kind gives null without its memory being read.
  std::lock_guard<std::mutex> lock(FilesMutex());
  return OpenFiles().count(file) ? file : nullptr;
}

HANDLE RegisterFile(int fd) {
  // The record takes over the descriptor, and its address becomes the handle. From here on
  // HostCloseFileHandle is what closes and frees both.
  auto* file = new HostFile{fd};
  std::lock_guard<std::mutex> lock(FilesMutex());
  OpenFiles().insert(file);
  return file;
}

// Opens a mapped name; errno tells why it failed. Folders are refused.
HANDLE OpenFile(const char* name, DWORD access, DWORD creation, int* error) {
  *error = 0;
  std::string posix;
  if (!HostWindowsToPosixPath(name, &posix)) {
    *error = ENOENT;
    return INVALID_HANDLE_VALUE;
  }
  // Close-on-exec keeps the descriptor from leaking into a program this process starts.
  int flags = O_CLOEXEC;
  const bool read = (access & GENERIC_READ) != 0;
  const bool write = (access & GENERIC_WRITE) != 0;
  // Both access bits give O_RDWR and write alone O_WRONLY. Asking for neither bit still opens the
  // file, for reading.
  flags |= read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY;
  switch (creation) {
    case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS: flags |= O_CREAT | O_TRUNC; break;
    case OPEN_EXISTING: break;
    case OPEN_ALWAYS: flags |= O_CREAT; break;
    case TRUNCATE_EXISTING:
      // Refused before open is reached, so the file keeps its contents when the caller did not ask
      // to write.
      if (!write) {
        *error = EINVAL;
        return INVALID_HANDLE_VALUE;
      }
      flags |= O_TRUNC;
      break;
    default: *error = EINVAL; return INVALID_HANDLE_VALUE;
  }
  const int fd = open(posix.c_str(), flags, 0666);
  if (fd < 0) {
    *error = errno;
    return INVALID_HANDLE_VALUE;
  }
  struct stat info;
  // A read-only open of a folder succeeds on POSIX, so the type is checked on the descriptor
  // afterwards. No HostFile owns it yet, hence the direct close.
  if (fstat(fd, &info) != 0 || S_ISDIR(info.st_mode)) {
    close(fd);
    *error = EISDIR;
    return INVALID_HANDLE_VALUE;
  }
  return RegisterFile(fd);
}

// Copies a result into a caller's buffer the way the kernel reports it:
// the length without terminator when it fits, else the size needed with it.
DWORD CopyOut(const std::string& text, char* buffer, DWORD size) {
  // For the six bytes of "C:\TMP", a size of 7 copies the text and returns 6. A size of 6 leaves
  // the buffer untouched and returns 7.
  if (buffer == nullptr || text.size() + 1 > size) return static_cast<DWORD>(text.size() + 1);
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return static_cast<DWORD>(text.size());
}

// The last byte of a Shift-JIS text is a separator only when it is not the
// second byte of a pair.
bool EndsWithSeparator(const std::string& text) {
  // The scan has to start at the front, because a trail byte can have the value of a backslash. In
  // a text ending in the pair 0x95 0x5C, the step of two passes over the 0x5C and last stays
  // false.
  size_t i = 0;
  bool last = false;
  while (i < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (HostIsLeadByte(c) && i + 1 < text.size()) {
      i += 2;
      last = false;
    } else {
      last = c == '\\' || c == '/';
      ++i;
    }
  }
  return last;
}

}  // namespace

bool HostCloseFileHandle(HANDLE handle) {
  auto* file = static_cast<HostFile*>(handle);
  {
    std::lock_guard<std::mutex> lock(FilesMutex());
    // The erase decides who closes: of two threads closing the same handle, one removes it and
    // goes on, the other gets false. The descriptor is therefore closed once.
    if (OpenFiles().erase(file) == 0) return false;
  }
  close(file->Descriptor);
  delete file;
  return true;
}

HANDLE CreateFileA(const char* name, DWORD access, DWORD, void*, DWORD creation, DWORD, HANDLE) {
  int error;
  return OpenFile(name, access, creation, &error);
}

BOOL ReadFile(HANDLE handle, void* buffer, DWORD toRead, DWORD* read, void*) {
  // Cleared first, so that a refused handle or buffer still leaves the caller a count of zero.
  if (read) *read = 0;
  HostFile* file = FindFile(handle);
  if (file == nullptr || (buffer == nullptr && toRead != 0)) return FALSE;
  DWORD done = 0;
  // A single read may deliver less than asked, so the loop goes on until the request is full or
  // the file ends. Asking for 100 bytes of a 60-byte file reads 60, then 0, and returns TRUE with
  // a count of 60.
  while (done < toRead) {
    const ssize_t n = ::read(file->Descriptor, static_cast<char*>(buffer) + done, toRead - done);
    if (n < 0) {
      // A signal interrupted the call before it moved any data, so the same range is tried again.
      if (errno == EINTR) continue;
      if (read) *read = done;
      return FALSE;
    }
    if (n == 0) break;  // end of file: success with a short count
    done += static_cast<DWORD>(n);
  }
  if (read) *read = done;
  return TRUE;
}

BOOL WriteFile(HANDLE handle, const void* buffer, DWORD toWrite, DWORD* written, void*) {
  if (written) *written = 0;
  HostFile* file = FindFile(handle);
  if (file == nullptr || (buffer == nullptr && toWrite != 0)) return FALSE;
  DWORD done = 0;
  // A short write is continued from the first unwritten byte, so TRUE means that the whole request
  // was taken.
  while (done < toWrite) {
    const ssize_t n =
        ::write(file->Descriptor, static_cast<const char*>(buffer) + done, toWrite - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      // Bytes written before the error remain in the file, and the count tells the caller how
      // many.
      if (written) *written = done;
      return FALSE;
    }
    done += static_cast<DWORD>(n);
  }
  if (written) *written = done;
  return TRUE;
}

DWORD SetFilePointer(HANDLE handle, LONG distance, LONG* distanceHigh, DWORD method) {
  HostFile* file = FindFile(handle);
  if (file == nullptr) return INVALID_SET_FILE_POINTER;
  int64_t move = distance;
  // With a high half, both halves form one signed 64-bit distance, and the low half must not be
  // sign-extended. High -1 and low -16 join to 0xFFFFFFFFFFFFFFF0, which is -16. Without a high
  // half, the 32-bit distance keeps its own sign.
  if (distanceHigh)
    move = static_cast<int64_t>((static_cast<uint64_t>(static_cast<uint32_t>(*distanceHigh)) << 32) |
                                static_cast<uint32_t>(distance));
  int64_t base = 0;
  if (method == FILE_CURRENT) {
    base = lseek(file->Descriptor, 0, SEEK_CUR);
  } else if (method == FILE_END) {
    // The size comes from fstat, since seeking to the end would move the pointer before the target
    // has been checked.
    struct stat info;
    base = fstat(file->Descriptor, &info) == 0 ? info.st_size : -1;
  } else if (method != FILE_BEGIN) {
    return INVALID_SET_FILE_POINTER;
  }
  if (base < 0) return INVALID_SET_FILE_POINTER;
  // Computed before moving, so a refused position leaves the pointer alone.
  if ((move > 0 && base > INT64_MAX - move)) return INVALID_SET_FILE_POINTER;
  const int64_t target = base + move;
  if (target < 0) return INVALID_SET_FILE_POINTER;
  // Without a place for the high half, a position beyond 32 bits could not be reported, so it is
  // refused before the pointer moves.
  if (distanceHigh == nullptr && target > 0xFFFFFFFFll) return INVALID_SET_FILE_POINTER;
  if (lseek(file->Descriptor, static_cast<off_t>(target), SEEK_SET) < 0)
    return INVALID_SET_FILE_POINTER;
  // Position 0x100000005 is reported as high half 1 and return value 5.
  if (distanceHigh) *distanceHigh = static_cast<LONG>(static_cast<uint64_t>(target) >> 32);
  return static_cast<DWORD>(target & 0xFFFFFFFFll);
}

DWORD GetFileSize(HANDLE handle, DWORD* sizeHigh) {
  HostFile* file = FindFile(handle);
  struct stat info;
  if (file == nullptr || fstat(file->Descriptor, &info) != 0) return INVALID_FILE_SIZE;
  const uint64_t size = static_cast<uint64_t>(info.st_size);
  // A file of 5 GiB, 0x140000000 bytes, gives high half 1 and returns 0x40000000.
  if (sizeHigh) *sizeHigh = static_cast<DWORD>(size >> 32);
  return static_cast<DWORD>(size & 0xFFFFFFFFu);
}

BOOL SetEndOfFile(HANDLE handle) {
  HostFile* file = FindFile(handle);
  if (file == nullptr) return FALSE;
  // The current position becomes the file's length, whether that cuts or extends it, so callers
  // seek with SetFilePointer first.
  const off_t at = lseek(file->Descriptor, 0, SEEK_CUR);
  return at >= 0 && ftruncate(file->Descriptor, at) == 0 ? TRUE : FALSE;
}

namespace {

// Device and inode identify a file whatever name it is reached by. A multiset lets two holds of
// one file require two releases.
std::multiset<std::pair<uint64_t, uint64_t>>& FilesHeldAgainstDelete() {
  static std::multiset<std::pair<uint64_t, uint64_t>> held;
  return held;
}

}  // namespace

void HostHoldFileAgainstDelete(uint64_t device, uint64_t inode) {
  std::lock_guard<std::mutex> lock(FilesMutex());
  FilesHeldAgainstDelete().insert({device, inode});
}

void HostReleaseFileAgainstDelete(uint64_t device, uint64_t inode) {
  std::lock_guard<std::mutex> lock(FilesMutex());
  auto& held = FilesHeldAgainstDelete();
  auto at = held.find({device, inode});
  // Erasing through the iterator drops one hold; erasing by value would drop every hold on the
  // file. A release without a matching hold does nothing.
  if (at != held.end()) held.erase(at);
}

BOOL DeleteFileA(const char* name) {
  std::string posix;
  if (!HostWindowsToPosixPath(name, &posix)) return FALSE;
  struct stat info;
  // unlink removes a symbolic link rather than its target, so lstat is used to examine that same
  // entry.
  if (lstat(posix.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return FALSE;
  {
    std::lock_guard<std::mutex> lock(FilesMutex());
    if (FilesHeldAgainstDelete().count({info.st_dev, info.st_ino})) return FALSE;
  }
  return unlink(posix.c_str()) == 0 ? TRUE : FALSE;
}

DWORD GetFileAttributesA(const char* name) {
  std::string posix;
  struct stat info;
  // stat follows symbolic links, so a link to a folder is reported as a directory.
  if (!HostWindowsToPosixPath(name, &posix) || stat(posix.c_str(), &info) != 0)
    return INVALID_FILE_ATTRIBUTES;
  return S_ISDIR(info.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : FILE_ATTRIBUTE_NORMAL;
}

DWORD GetCurrentDirectoryA(DWORD size, char* buffer) {
  std::string current;
  if (!HostCurrentWindowsDirectory(&current)) return 0;
  return CopyOut(current, buffer, size);
}

BOOL SetCurrentDirectoryA(const char* path) {
  std::string posix;
  if (!HostWindowsToPosixPath(path, &posix)) return FALSE;
  // The working directory belongs to the process, so this changes how relative names resolve in
  // all threads.
  return chdir(posix.c_str()) == 0 ? TRUE : FALSE;
}

DWORD GetTempPathA(DWORD size, char* buffer) {
  // TMPDIR when it names an absolute folder, else /tmp.
  std::string folder = "/tmp";
  const char* fromEnvironment = std::getenv("TMPDIR");
  struct stat info;
  if (fromEnvironment && fromEnvironment[0] == '/' && stat(fromEnvironment, &info) == 0 &&
      S_ISDIR(info.st_mode))
    folder = fromEnvironment;
  std::string windowsName;
  if (!HostPosixToWindowsPath(folder, &windowsName)) return 0;
  // Callers append a file name directly to the result. A folder that already ends in a separator
  // does not get a second one.
  if (!EndsWithSeparator(windowsName)) windowsName.push_back('\\');
  return CopyOut(windowsName, buffer, size);
}

namespace {

uint64_t KernelRandomBits() {
  uint64_t bits = 0;
  if (getrandom(&bits, sizeof bits, 0) == static_cast<ssize_t>(sizeof bits)) return bits;
  // No kernel source: the clock and the process id, which exclusive
  // creation still keeps from ever sharing a file.
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  // The shift binds first, then the XOR with the nanoseconds, the multiplication, and last the
  // process id. Multiplying by an odd number modulo 2^64 maps different inputs to different
  // results, so it merges no two clock values.
  return (static_cast<uint64_t>(now.tv_sec) << 32 ^ static_cast<uint64_t>(now.tv_nsec)) *
             0x9E3779B97F4A7C15u ^ static_cast<uint64_t>(getpid());
}

// Atomic because HostSetTempNameSource may swap the function while another thread is drawing a
// name.
std::atomic<uint64_t (*)()> TempNameSource{KernelRandomBits};

// The folder with its separator and up to three bytes of the prefix, never
// half a two-byte character.
std::string TempNameBase(const char* folder, const char* prefix) {
  std::string base = folder;
  // An empty folder gets no separator, which keeps the name relative instead of pointing it at the
  // root.
  if (!base.empty() && !EndsWithSeparator(base)) base.push_back('\\');
  if (prefix) {
    size_t taken = 0;
    while (prefix[taken] != '\0' && taken < 3) {
      const unsigned char c = static_cast<unsigned char>(prefix[taken]);
      const size_t step = HostIsLeadByte(c) ? 2 : 1;
      // After "AB", a two-byte character would make four bytes, so the prefix stays "AB". A lead
      // byte followed by the terminator is dropped too, so the scan cannot step past the end.
      if (taken + step > 3 || (step == 2 && prefix[taken + 1] == '\0')) break;
      taken += step;
    }
    base.append(prefix, taken);
  }
  return base;
}

// Bounds the retries, so a source that keeps returning a taken name ends in failure instead of an
// endless loop.
constexpr int TempNameDraws = 64;

// Exclusive creation at owner-only permissions: the name cannot be taken
// between choosing and creating, and no other user reads what is written.
HANDLE CreateTempFileAt(const std::string& base, std::string* chosen, uint64_t* drawn) {
  for (int draw = 0; draw < TempNameDraws; ++draw) {
    const uint64_t bits = TempNameSource.load()();
    // Sixteen hex digits, ".tmp" and the terminator take 21 bytes.
    char digits[24];
    std::snprintf(digits, sizeof digits, "%016llX.tmp", static_cast<unsigned long long>(bits));
    const std::string candidate = base + digits;
    // MAX_PATH counts the terminator. This limit is what lets callers copy the name into a buffer
    // of MAX_PATH bytes without passing a size.
    if (candidate.size() >= MAX_PATH) return nullptr;
    std::string posix;
    if (!HostWindowsToPosixPath(candidate.c_str(), &posix)) return nullptr;
    // The descriptor is write-only, so ReadFile fails on a handle made here.
    const int fd = open(posix.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
      *chosen = candidate;
      *drawn = bits;
      return RegisterFile(fd);
    }
    // A taken name or an interrupted call deserves another draw. Other errors, such as a missing
    // folder, would not be cured by a new name.
    if (errno != EEXIST && errno != EINTR) return nullptr;
  }
  return nullptr;
}

}  // namespace

HANDLE HostCreateTempFile(const char* folder, const char* prefix, char* name) {
  if (folder == nullptr || name == nullptr) return nullptr;
  std::string chosen;
  uint64_t bits = 0;
  HANDLE file = CreateTempFileAt(TempNameBase(folder, prefix), &chosen, &bits);
  // Failure is reported as null, not INVALID_HANDLE_VALUE, and leaves the name buffer untouched.
  // On success the caller has to close the handle.
  if (file != nullptr) std::memcpy(name, chosen.c_str(), chosen.size() + 1);
  return file;
}

void HostSetTempNameSource(uint64_t (*source)()) {
  TempNameSource.store(source != nullptr ? source : KernelRandomBits);
}

UINT GetTempFileNameA(const char* path, const char* prefix, UINT unique, char* name) {
  if (path == nullptr || name == nullptr) return 0;
  const std::string base = TempNameBase(path, prefix);
  // A number given by the caller only shapes the name: no file is created or looked for. 0x12345
  // gives "2345.tmp", while the return value is the full 0x12345.
  if (unique != 0) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%X.tmp", unique & 0xFFFFu);
    const std::string candidate = base + digits;
    if (candidate.size() >= MAX_PATH) return 0;
    std::memcpy(name, candidate.c_str(), candidate.size() + 1);
    return unique;
  }
  // A made name is the private kind: 64 random bits, created owner-only.
  std::string chosen;
  uint64_t bits = 0;
  HANDLE file = CreateTempFileAt(base, &chosen, &bits);
  if (file == nullptr) return 0;
  // Only the handle goes; the empty file stays and keeps the name reserved for the caller.
  HostCloseFileHandle(file);
  std::memcpy(name, chosen.c_str(), chosen.size() + 1);
  const UINT number = static_cast<UINT>(bits);
  // Zero means failure to the caller, so a draw whose low 32 bits are all zero is reported as 1.
  return number != 0 ? number : 1;
}

DWORD GetFullPathNameA(const char* name, DWORD size, char* buffer, char** filePart) {
  std::string full;
  if (!HostFullWindowsPath(name, &full)) return 0;
  const DWORD result = CopyOut(full, buffer, size);
  if (filePart && result < size) {
    // The last component, or null when the name ends with a separator.
    *filePart = nullptr;
    // For "C:\DATA\A.TXT", start moves to 3 and then 8, the offset of "A.TXT". Pairs are stepped
    // over whole, so a trail byte equal to a backslash does not split a name.
    size_t i = 0;
    size_t start = 0;
    while (i < full.size()) {
      const unsigned char c = static_cast<unsigned char>(full[i]);
      if (HostIsLeadByte(c) && i + 1 < full.size()) {
        i += 2;
      } else {
        if (c == '\\') start = i + 1;
        ++i;
      }
    }
    if (start < full.size()) *filePart = buffer + start;
  }
  return result;
}

DWORD GetModuleFileNameA(HMODULE, char* buffer, DWORD size) {
  // One module: the program itself.
  if (buffer == nullptr || size == 0) return 0;
  char target[4096];
  // readlink does not terminate its result, so one byte is kept back for that.
  const ssize_t n = readlink("/proc/self/exe", target, sizeof target - 1);
  if (n <= 0) return 0;
  target[n] = '\0';
  std::string windowsName;
  if (!HostPosixToWindowsPath(target, &windowsName)) return 0;
  // With a size of 5, "C:\GAME.EXE" becomes "C:\G" plus the terminator, and 5 is returned.
  if (windowsName.size() + 1 > size) {
    // Cut and terminated, reporting the full buffer as the kernel does.
    std::memcpy(buffer, windowsName.data(), size - 1);
    buffer[size - 1] = '\0';
    return size;
  }
  std::memcpy(buffer, windowsName.c_str(), windowsName.size() + 1);
  return static_cast<DWORD>(windowsName.size());
}
