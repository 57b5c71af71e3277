#include "host/HostPaths.h"

#include <dirent.h>
#include <iconv.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "host/HostCodePage.h"
#include "host/HostKernel.h"

namespace {

inline bool IsSeparator(char c) { return c == '\\' || c == '/'; }

inline bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool ConvertStrict(const char* to, const char* from, const std::string& text, std::string* out) {
  out->clear();
  if (text.empty()) return true;
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  char buffer[256];
  char* in = const_cast<char*>(text.data());
  size_t inLeft = text.size();
  bool ok = true;
  while (inLeft > 0) {
    char* outPtr = buffer;
    size_t outLeft = sizeof buffer;
    size_t result = iconv(cd, &in, &inLeft, &outPtr, &outLeft);
    out->append(buffer, static_cast<size_t>(outPtr - buffer));
    if (result == static_cast<size_t>(-1) && errno != E2BIG) {
      ok = false;
      break;
    }
  }
  iconv_close(cd);
  return ok;
}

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

// The entry of a folder whose name equals the wanted one ignoring ASCII
// case; the smallest such name, so the choice does not depend on the order
// of the folder listing.
bool FindCaseInsensitive(const std::string& folder, const std::string& wanted, std::string* found) {
  DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return false;
  bool any = false;
  while (dirent* entry = readdir(dir)) {
    if (strcasecmp(entry->d_name, wanted.c_str()) != 0) continue;
    if (!any || std::strcmp(entry->d_name, found->c_str()) < 0) *found = entry->d_name;
    any = true;
  }
  closedir(dir);
  return any;
}

std::string JoinPosix(const std::string& base, const std::string& name) {
  if (base.empty()) return name;
  if (base.back() == '/') return base + name;
  return base + "/" + name;
}

}  // namespace

bool HostNameToUtf8(const std::string& cp932, std::string* utf8) {
  return ConvertStrict("UTF-8", "CP932", cp932, utf8);
}

bool HostNameToCp932(const std::string& utf8, std::string* cp932) {
  return ConvertStrict("CP932", "UTF-8", utf8, cp932);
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
  for (const std::string& component : split.Components) {
    std::string name;
    if (!HostNameToUtf8(component, &name)) return false;
    if (name != "." && name != ".." && lookUp) {
      struct stat info;
      const std::string exact = JoinPosix(out, name);
      if (lstat(exact.c_str(), &info) != 0) {
        std::string found;
        if (FindCaseInsensitive(out, name, &found))
          name = found;
        else
          lookUp = false;
      }
    }
    out = JoinPosix(out, name);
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
  std::vector<char> buffer(4096);
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE || buffer.size() > (1u << 20)) return false;
    buffer.resize(buffer.size() * 2);
  }
  return HostPosixToWindowsPath(buffer.data(), windowsName);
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
