/*
 * Turns relative paths into full ones and splits a path into directory and name. ResolveFullPath
 * starts from the given base or the installed file-access directory, ResolveUpperCaseFullPath from
 * the process's current directory; both leave the work to ResolveAgainst, which feeds the path to
 * a PathBuilder component by component. Text is walked forward one Shift-JIS character at a time,
 * because the second byte of a character can equal a backslash. After -1 the output may be
 * unterminated.
 */
#include "core/FilePaths.h"

#include <cstddef>
#include <cstring>

#include "core/FileAccess.h"
#include "core/StringRoutines.h"
#include "host/HostKernel.h"

namespace {

constexpr int ShiftJisMode = 1;

bool IsSeparator(unsigned char byte) { return byte == '\\' || byte == '/'; }

unsigned char UpperCase(unsigned char byte) {
  return byte >= 'a' && byte <= 'z' ? static_cast<unsigned char>(byte - 'a' + 'A') : byte;
}

// Length of the character at text: 2 for a lead byte followed by a byte.
size_t CharacterLength(const unsigned char* text) {
  return IsLeadByte(text, ShiftJisMode) && text[1] != '\0' ? 2 : 1;
}

class PathBuilder {
 public:
  PathBuilder(char* output, size_t capacity, bool upper)
      : output_(output), capacity_(capacity), upper_(upper) {}

  size_t Length() const { return length_; }
  bool Fits() const { return fits_; }

  // Appends n bytes of text, upper-cased when asked.
  void Append(const unsigned char* text, size_t n) {
    for (size_t i = 0; i < n;) {
      const size_t width = CharacterLength(text + i) <= n - i ? CharacterLength(text + i) : 1;
      if (width == 2) {
        Put(text[i]);
        Put(text[i + 1]);
      } else {
        Put(upper_ ? UpperCase(text[i]) : text[i]);
      }
      i += width;
    }
  }

  void PutSeparator() { Put('\\'); }

  // Drops a trailing separator that is not the second byte of a character.
  void DropTrailingSeparator() {
    if (length_ == 0) return;
    const size_t last = LastCharacterStart();
    if (IsSeparator(static_cast<unsigned char>(output_[last]))) length_ = last;
  }

  // ".." : removes the last component up to the previous "\", "/" or ":";
  // the drive letter and its colon stay.
  void StepUp() {
    // Scans from the front and keeps the last cut: C:\a\b becomes C:\a, C:\a becomes C:, and C:
    // stays. With no separator or colon the output is left alone.
    size_t cut = length_;
    bool found = false;
    for (size_t i = 0; i < length_;) {
      const unsigned char byte = static_cast<unsigned char>(output_[i]);
      if (byte == '\\' || byte == '/' || byte == ':') {
        cut = byte == ':' ? i + 1 : i;
        found = true;
      }
      i += Width(i);
    }
    if (found) length_ = cut;
  }

  void Finish() {
    if (length_ < capacity_) {
      output_[length_] = '\0';
    } else {
      fits_ = false;
    }
  }

 private:
  void Put(unsigned char byte) {
    // One byte stays free for the terminator.
    if (length_ + 1 >= capacity_) {
      // Stays false for good: a later ".." may shorten the text, but the bytes dropped here would
      // still be missing.
      fits_ = false;
      return;
    }
    output_[length_++] = upper_ && byte == '/' ? '\\' : static_cast<char>(byte);
  }

  // Measured against length_, since the output has no terminator before Finish.
  size_t Width(size_t i) const {
    const auto* bytes = reinterpret_cast<const unsigned char*>(output_);
    return IsLeadByte(bytes + i, ShiftJisMode) && i + 1 < length_ ? 2 : 1;
  }

  size_t LastCharacterStart() const {
    size_t start = 0;
    for (size_t i = 0; i < length_; i += Width(i)) start = i;
    return start;
  }

  char* output_;
  size_t capacity_;
  bool upper_;
  size_t length_ = 0;
  bool fits_ = true;
};

// Builds the full form of path in output. With base C:\game, "..\a.txt" gives C:\a.txt,
// "data\.\b.txt" gives C:\game\data\b.txt and "\a.txt" gives C:\a.txt. A null path gives the base
// itself.
int ResolveAgainst(const char* path, char* output, size_t capacity, const char* base, bool upper) {
  PathBuilder out(output, capacity, upper);
  const auto* baseBytes = reinterpret_cast<const unsigned char*>(base);
  if (path == nullptr) {
    out.Append(baseBytes, std::strlen(base));
    out.Finish();
    return out.Fits() ? 0 : -1;
  }
  const auto* p = reinterpret_cast<const unsigned char*>(path);
  if (IsSeparator(p[0])) {
    // From the base's drive.
    out.Append(baseBytes, strnlen(base, 2));
    ++p;
  } else if (p[0] != '\0' && p[1] == ':') {
    out.Append(p, 2);
    p += 2;
    // The separator is optional, so C:a.txt and C:\a.txt both give C:\a.txt and base is not used.
    if (IsSeparator(*p)) ++p;
  } else {
    out.Append(baseBytes, std::strlen(base));
    out.DropTrailingSeparator();
  }

  for (;;) {
    const unsigned char* start = p;
    while (*p != '\0' && !IsSeparator(*p)) p += CharacterLength(p);
    const size_t length = static_cast<size_t>(p - start);
    if (*p == '\0') {
      // The last component goes on as it is, even "." or "..".
      if (length > 0) {
        out.PutSeparator();
        out.Append(start, length);
      }
      break;
    }
    // Refuses an empty component, such as the doubled separator in a\\b, which also turns away
    // paths that start with two.
    if (length == 0) return -1;
    if (length == 1 && start[0] == '.') {
      // dropped
    } else if (length == 2 && start[0] == '.' && start[1] == '.') {
      out.StepUp();
    } else {
      out.PutSeparator();
      out.Append(start, length);
    }
    ++p;
  }
  out.Finish();
  return out.Fits() ? 0 : -1;
}

}  // namespace

int ResolveFullPath(const char* path, char* output, const char* base) {
  char current[FullPathBufferSize];
  // A path with its own drive and a separator after it needs no base.
  const bool ownRoot = path != nullptr && path[0] != '\0' && path[1] == ':' &&
                       IsSeparator(static_cast<unsigned char>(path[2]));
  if (base == nullptr && ownRoot) base = "";
  if (base == nullptr) {
    // Emptied first, so a directory call that writes nothing is caught by the check below,
    // whatever it returns.
    current[0] = '\0';
    GetFileAccessDirectory(current);
    current[FullPathBufferSize - 1] = '\0';
    if (current[0] == '\0') return -1;
    base = current;
  }
  return ResolveAgainst(path, output, FullPathBufferSize, base, false);
}

int ResolveUpperCaseFullPath(const char* path, char* output) {
  char current[MAX_PATH];
  const DWORD length = GetCurrentDirectoryA(MAX_PATH, current);
  // 0 means failure; a value of MAX_PATH or more is the size the call would need, with the
  // directory not stored.
  if (length == 0 || length >= MAX_PATH) return -1;
  UpperCaseString(current);
  return ResolveAgainst(path, output, UpperCaseFullPathBufferSize, current, true);
}

int SplitFilePath(const char* path, char* name, char* directory) {
  const size_t length = strnlen(path, FullPathBufferSize);
  // With this limit, name and directory each fit a buffer of FullPathBufferSize bytes.
  if (length >= FullPathBufferSize) return -1;
  const auto* bytes = reinterpret_cast<const unsigned char*>(path);
  size_t split = length;  // none
  for (size_t i = 0; i < length; i += CharacterLength(bytes + i)) {
    if (bytes[i] == '\\' || bytes[i] == '/' || bytes[i] == ':') split = i;
  }
  if (split == length) {
    if (name != nullptr) std::memcpy(name, path, length + 1);
    if (directory != nullptr) directory[0] = '\0';
    return 0;
  }
  // For C:\a\b.txt the length is 10 and split is 4: name gets the 6 bytes of b.txt with its
  // terminator, directory gets C:\a. The separator goes into neither.
  if (name != nullptr) std::memcpy(name, path + split + 1, length - split);
  if (directory != nullptr) {
    std::memcpy(directory, path, split);
    directory[split] = '\0';
  }
  return 0;
}
