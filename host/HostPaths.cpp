#include "host/HostPaths.h"

#include <dirent.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "host/HostCodePage.h"
#include "host/HostKernel.h"

namespace {

inline bool IsSeparator(char c) { return c == '\\' || c == '/'; }

inline bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

struct SplitPath {
  std::vector<std::string> Components;  // empty components dropped
  bool TrailingSeparator = false;
};

// Splits at '\' and '/', stepping over two-byte characters.
SplitPath Split(const char* text) {
  SplitPath split;
  std::string current;
  const char* p = text;
  bool lastWasSeparator = false;
  while (*p != '\0') {
    if (HostIsLeadByte(static_cast<unsigned char>(*p)) && p[1] != '\0') {
      current.append(p, 2);
      p += 2;
      lastWasSeparator = false;
    } else if (IsSeparator(*p)) {
      if (!current.empty()) split.Components.push_back(current);
      current.clear();
      ++p;
      lastWasSeparator = true;
    } else {
      current.push_back(*p++);
      lastWasSeparator = false;
    }
  }
  if (!current.empty()) split.Components.push_back(current);
  split.TrailingSeparator = lastWasSeparator;
  return split;
}

std::string AsciiLower(const std::string& text) {
  std::string lower = text;
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

// A folder's names by their lower-case spelling, each with the smallest
// name of that spelling.
struct FolderListing {
  dev_t Device = 0;
  ino_t Inode = 0;
  timespec Changed{};  // the inode's change time: every new, gone or renamed entry moves it
  std::unordered_map<std::string, std::string> Smallest;
};

bool SameFolder(const FolderListing& listing, const struct stat& info) {
  return listing.Device == info.st_dev && listing.Inode == info.st_ino &&
         listing.Changed.tv_sec == info.st_ctim.tv_sec &&
         listing.Changed.tv_nsec == info.st_ctim.tv_nsec;
}

// A folder's change time comes from the file system's coarse clock (and,
// unlike its modification time, cannot be set back): a change in the same
// tick as the reading could keep the time, so only a listing of a folder
// unchanged for a while is kept.
bool SettledLongEnough(const struct stat& info) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return now.tv_sec - info.st_ctim.tv_sec >= 2;
}

// Listings kept for reuse; every use checks the folder's identity and time.
std::mutex ListingMutex;
std::unordered_map<std::string, FolderListing>& Listings() {
  static auto* listings = new std::unordered_map<std::string, FolderListing>;
  return *listings;
}
constexpr size_t ListingLimit = 64;
std::atomic<bool> KeepListings{true};

// Reads a folder; `each` sees every name. False when it cannot be read.
template <typename Each>
bool ReadFolder(const std::string& folder, Each each) {
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return false;
  while (dirent* entry = readdir(dir)) each(entry->d_name);
  closedir(dir);
  return true;
}

// The entry of a folder whose name equals the wanted one ignoring ASCII
// case; the smallest such name, so the choice does not depend on the order
// of the folder listing. A folder that has not changed since it was last
// read answers from its kept listing.
bool FindCaseInsensitive(const std::string& folder, const std::string& wanted, std::string* found) {
  const std::string path = folder.empty() ? "." : folder;
  const std::string lowerWanted = AsciiLower(wanted);
  struct stat info;
  const bool known = stat(path.c_str(), &info) == 0;
  if (known) {
    std::lock_guard<std::mutex> hold(ListingMutex);
    auto kept = Listings().find(path);
    if (kept != Listings().end() && SameFolder(kept->second, info)) {
      auto name = kept->second.Smallest.find(lowerWanted);
      if (name == kept->second.Smallest.end()) return false;
      *found = name->second;
      return true;
    }
  }
  if (!known || !KeepListings.load() || !SettledLongEnough(info)) {
    bool any = false;
    const bool read = ReadFolder(path, [&](const char* name) {
      if (AsciiLower(name) != lowerWanted) return;
      if (!any || std::strcmp(name, found->c_str()) < 0) *found = name;
      any = true;
    });
    return read && any;
  }
  FolderListing listing;
  listing.Device = info.st_dev;
  listing.Inode = info.st_ino;
  listing.Changed = info.st_ctim;
  const bool read = ReadFolder(path, [&](const char* name) {
    auto [entry, added] = listing.Smallest.emplace(AsciiLower(name), name);
    if (!added && std::strcmp(name, entry->second.c_str()) < 0) entry->second = name;
  });
  if (!read) return false;
  auto name = listing.Smallest.find(lowerWanted);
  const bool any = name != listing.Smallest.end();
  if (any) *found = name->second;
  std::lock_guard<std::mutex> hold(ListingMutex);
  if (Listings().size() >= ListingLimit) Listings().clear();
  Listings()[path] = std::move(listing);
  return any;
}

std::string JoinPosix(const std::string& base, const std::string& name) {
  if (base.empty()) return name;
  if (base.back() == '/') return base + name;
  return base + "/" + name;
}

// The current folder's own components (POSIX, UTF-8), for absolute paths
// that run through it.
std::vector<std::string> CurrentFolderComponents() {
  std::vector<std::string> components;
  char local[4096];
  if (getcwd(local, sizeof local) == nullptr) return components;
  std::string current;
  for (const char* p = local; *p != '\0'; ++p) {
    if (*p == '/') {
      if (!current.empty()) components.push_back(current);
      current.clear();
    } else {
      current.push_back(*p);
    }
  }
  if (!current.empty()) components.push_back(current);
  return components;
}

}  // namespace

void HostKeepFolderListings(bool keep) {
  KeepListings.store(keep);
  std::lock_guard<std::mutex> hold(ListingMutex);
  Listings().clear();
}

bool HostNameToUtf8(const std::string& cp932, std::string* utf8) {
  return Cp932ToUtf8Strict(cp932, utf8);
}

bool HostNameToCp932(const std::string& utf8, std::string* cp932) {
  return Utf8ToCp932Strict(utf8, cp932);
}

bool HostWindowsToPosixPath(const char* windowsName, std::string* posix) {
  if (windowsName == nullptr || windowsName[0] == '\0') return false;
  const char* rest = windowsName;
  bool absolute = false;
  if (IsDriveLetter(rest[0]) && rest[1] == ':') {
    if ((rest[0] & ~0x20) != HostDriveLetter) return false;  // no such drive here
    rest += 2;
  }
  if (IsSeparator(rest[0])) absolute = true;

  const SplitPath split = Split(rest);
  std::string out = absolute ? "/" : "";
  bool lookUp = true;  // false once a component is missing: nothing below it exists
  // An absolute path that runs through the current folder in another case
  // (the library upper-cases the full paths it makes) takes that folder's
  // own spelling: its ancestors are never listed, and a folder beside it
  // that differs only in case is never taken for it.
  bool onCurrent = absolute;
  bool currentKnown = false;
  std::vector<std::string> current;
  size_t depth = 0;
  for (const std::string& component : split.Components) {
    std::string name;
    if (!HostNameToUtf8(component, &name)) return false;
    if (onCurrent && !currentKnown) {
      current = CurrentFolderComponents();
      currentKnown = true;
    }
    onCurrent = onCurrent && depth < current.size() && AsciiLower(current[depth]) == AsciiLower(name);
    if (name != "." && name != ".." && lookUp) {
      struct stat info;
      const std::string exact = JoinPosix(out, name);
      if (lstat(exact.c_str(), &info) != 0) {
        std::string found;
        if (onCurrent)
          name = current[depth];
        else if (FindCaseInsensitive(out, name, &found))
          name = found;
        else
          lookUp = false;
      }
    }
    // Still inside the current folder only while every name is its own.
    onCurrent = onCurrent && name == current[depth];
    out = JoinPosix(out, name);
    ++depth;
  }
  if (out.empty()) out = ".";
  if (split.TrailingSeparator && out.back() != '/') out.push_back('/');
  *posix = out;
  return true;
}

bool HostMapPath(const char* windowsName, char* posixOut, size_t posixSize) {
  std::string posix;
  if (!HostWindowsToPosixPath(windowsName, &posix)) return false;
  if (posixOut == nullptr || posix.size() + 1 > posixSize) return false;
  std::memcpy(posixOut, posix.c_str(), posix.size() + 1);
  return true;
}

bool HostPosixToWindowsPath(const std::string& posix, std::string* windowsName) {
  if (posix.empty() || posix[0] != '/') return false;
  std::string converted;
  if (!HostNameToCp932(posix, &converted)) return false;
  std::string out(1, HostDriveLetter);
  out.push_back(':');
  // Every '/' of the UTF-8 text is a separator; the converted text keeps
  // them as single bytes, and no Shift-JIS pair is made of '/'.
  for (char c : converted) out.push_back(c == '/' ? '\\' : c);
  *windowsName = out;
  return true;
}

bool HostCurrentWindowsDirectory(std::string* windowsName) {
  // On the stack first: this runs for every archive-aware open.
  char local[4096];
  if (getcwd(local, sizeof local) != nullptr) return HostPosixToWindowsPath(local, windowsName);
  std::vector<char> buffer(sizeof local);
  while (errno == ERANGE && buffer.size() <= (1u << 20)) {
    buffer.resize(buffer.size() * 2);
    if (getcwd(buffer.data(), buffer.size()) != nullptr) {
      return HostPosixToWindowsPath(buffer.data(), windowsName);
    }
  }
  return false;
}

bool HostFullWindowsPath(const char* windowsName, std::string* full) {
  if (windowsName == nullptr || windowsName[0] == '\0') return false;
  std::string drive;
  std::vector<std::string> parts;
  const char* rest = windowsName;
  std::string current;
  if (IsDriveLetter(rest[0]) && rest[1] == ':') {
    drive.assign(rest, 2);
    rest += 2;
    if (!IsSeparator(rest[0])) {
      // Drive-relative: our own drive continues from the current folder,
      // any other drive from its root.
      if ((drive[0] & ~0x20) == HostDriveLetter) {
        if (!HostCurrentWindowsDirectory(&current)) return false;
        parts = Split(current.c_str() + 2).Components;
      }
    }
  } else if (IsSeparator(rest[0])) {
    drive = std::string(1, HostDriveLetter) + ":";
  } else {
    if (!HostCurrentWindowsDirectory(&current)) return false;
    drive.assign(current, 0, 2);
    parts = Split(current.c_str() + 2).Components;
  }
  const SplitPath split = Split(rest);
  for (const std::string& component : split.Components) {
    if (component == ".") continue;
    if (component == "..") {
      if (!parts.empty()) parts.pop_back();  // never above the root
      continue;
    }
    parts.push_back(component);
  }
  std::string out = drive;
  for (const std::string& part : parts) out += "\\" + part;
  if (parts.empty() || split.TrailingSeparator) out += "\\";
  *full = out;
  return true;
}
