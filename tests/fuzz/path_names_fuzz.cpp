// libFuzzer target: a file name from outside (a data file's reference, a
// dropped file, a record's path) through the host's name mapping: the
// Windows form made full, mapped onto the POSIX file system below a folder
// of the target's own (a few names of mixed case and Shift-JIS inside, so
// the case-insensitive lookup runs), and the strict Shift-JIS name
// conversion both ways. Folder listings are not kept: every run looks at
// the folder afresh, so the same input always takes the same path.
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "host/HostPaths.h"

namespace {

std::string BasePosix;    // the folder the mapped names lie below
std::string BaseWindows;  // the same in Windows form

void MakeFolder(const std::string& path) {
  if (mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    std::perror(path.c_str());
    std::abort();
  }
}

void MakeFile(const std::string& path) {
  if (std::FILE* f = std::fopen(path.c_str(), "ab")) std::fclose(f);
}

// A folder the target made for itself goes at the end; a given one stays.
std::string OwnFolder;
void RemoveOwnFolder() {
  for (const char* name : {"/names/PiruData/Title.BMP", "/names/PiruData/title.bmp",
                           "/names/\xE7\x94\xBB\xE5\x83\x8F/\xE8\xA1\xA8.png", "/names/PiruData",
                           "/names/\xE7\x94\xBB\xE5\x83\x8F", "/names", ""}) {
    std::remove((OwnFolder + name).c_str());
  }
}

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* fixed = std::getenv("ZK_FUZZ_WORK_FOLDER");
  std::string work;
  if (fixed != nullptr && fixed[0] == '/') {
    work = fixed;
  } else {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && base[0] == '/' ? base : "/tmp") +
                          "/zk_path_fuzz_XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    work = pattern;
    OwnFolder = work;
    std::atexit(RemoveOwnFolder);
  }
  HostKeepFolderListings(false);
  BasePosix = work + "/names";
  MakeFolder(BasePosix);
  MakeFolder(BasePosix + "/PiruData");
  MakeFolder(BasePosix + "/\xE7\x94\xBB\xE5\x83\x8F");  // 画像
  MakeFile(BasePosix + "/PiruData/Title.BMP");
  MakeFile(BasePosix + "/PiruData/title.bmp");
  MakeFile(BasePosix + "/\xE7\x94\xBB\xE5\x83\x8F/\xE8\xA1\xA8.png");  // 表.png: its second byte is '\'
  if (!HostPosixToWindowsPath(BasePosix, &BaseWindows)) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 1024) return 0;
  const std::string name(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), size));

  // The strict conversion: what decodes encodes again, to the same text.
  std::string utf8, back, again;
  if (HostNameToUtf8(name, &utf8)) {
    if (!HostNameToCp932(utf8, &back) || !HostNameToUtf8(back, &again) || again != utf8) std::abort();
  }

  // A full name is its own full name, on a drive, with no "." or "..".
  std::string full, twice;
  if (HostFullWindowsPath(name.c_str(), &full)) {
    if (full.size() < 3 || full[1] != ':' || full[2] != '\\') std::abort();
    if (!HostFullWindowsPath(full.c_str(), &twice) || twice != full) std::abort();
  }

  // Below the target's folder: the mapped name stays below its POSIX form.
  const std::string below = BaseWindows + "\\" + name;
  std::string resolved, posix;
  if (!HostFullWindowsPath(below.c_str(), &resolved)) std::abort();
  if (!StartsWith(resolved, BaseWindows + "\\")) return 0;  // ".." climbed out
  if (HostWindowsToPosixPath(resolved.c_str(), &posix)) {
    if (!StartsWith(posix, BasePosix + "/")) std::abort();
    std::string windows;
    if (!HostPosixToWindowsPath(posix, &windows)) std::abort();
  }
  return 0;
}
