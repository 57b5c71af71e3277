#include "core/ArchiveFileAccess.h"

#include <climits>
#include <cstring>

#include "core/AppLog.h"
#include "core/FilePaths.h"
#include "core/PlainFile.h"
#include "core/StringRoutines.h"
#include "core/TrackedMemory.h"
#include "host/HostKernel.h"

ArchiveLayerState ArchiveLayer{};

const FileAccessTable ArchiveAwareFileAccessSet = {
    OpenArchiveAwareFile,     CloseArchiveAwareFile,   TellArchiveAwareFile,
    SeekArchiveAwareFile,     ReadArchiveAwareFile,    GetArchiveAwareFileEof,
    CheckArchiveAwareFileIdle, SetArchiveAwareDirectory, GetArchiveAwareDirectory};

namespace {

constexpr char DefaultExtension[] = "ZKA";

ArchiveFileHandle* FromHandle(intptr_t handle) {
  const auto value = static_cast<uintptr_t>(handle);
  if ((value & ~uintptr_t{0x0FFFFFFF}) != ArchiveHandleTag) return nullptr;
  const uintptr_t slot = value & 0x0FFFFFFF;
  if (slot >= ArchiveHandleLimit) return nullptr;
  return ArchiveLayer.Handles[slot];
}

const char* Extension() {
  return ArchiveLayer.ExtensionLength > 0 ? ArchiveLayer.Extension : DefaultExtension;
}

// prefix + "." + extension into out; false when it does not fit.
bool MakeArchiveName(const char* prefix, size_t prefixLength, char* out) {
  const char* extension = Extension();
  const size_t extensionLength = std::strlen(extension);
  if (prefixLength + 1 + extensionLength + 1 > ArchiveNameBufferSize) return false;
  std::memcpy(out, prefix, prefixLength);
  out[prefixLength] = '.';
  std::memcpy(out + prefixLength + 1, extension, extensionLength + 1);
  return true;
}

bool IsPathSeparator(unsigned char byte) { return byte == '\\' || byte == '/'; }

size_t CharacterWidth(const unsigned char* bytes) {
  return IsLeadByte(bytes, 1) && bytes[1] != '\0' ? 2 : 1;
}

// How many folders below the drive the current folder puts in front of a
// relative path and the path's own ".." steps do not take away again. No
// archive is looked for beside those: the program never named them, and an
// archive placed beside any folder above the game would otherwise replace
// its data. An absolute path names every folder it lists.
int UnnamedLeadingFolders(const char* path) {
  const auto* p = reinterpret_cast<const unsigned char*>(path);
  if (IsPathSeparator(p[0]) || (p[0] != '\0' && p[1] == ':')) return 0;
  char current[UpperCaseFullPathBufferSize];
  if (ResolveUpperCaseFullPath(nullptr, current) != 0) return 0;
  int depth = 0;
  const auto* c = reinterpret_cast<const unsigned char*>(current);
  for (size_t i = 0; c[i] != '\0';) {
    const size_t start = i;
    while (c[i] != '\0' && !IsPathSeparator(c[i])) i += CharacterWidth(c + i);
    const bool drive = start == 0 && i == 2 && c[1] == ':';
    if (i > start && !drive) ++depth;
    if (c[i] != '\0') ++i;
  }
  int lowest = depth;
  for (size_t i = 0;;) {
    const size_t start = i;
    while (p[i] != '\0' && !IsPathSeparator(p[i])) i += CharacterWidth(p + i);
    if (p[i] == '\0') break;  // the file name
    const size_t length = i - start;
    if (length == 2 && p[start] == '.' && p[start + 1] == '.') {
      if (depth > 0) --depth;
      if (depth < lowest) lowest = depth;
    } else if (!(length == 1 && p[start] == '.') && length > 0) {
      ++depth;
    }
    ++i;
  }
  return lowest;
}

// The length of the full path's lead that holds the drive and the first
// `folders` folders; archives are looked for only beside longer leads.
size_t UnnamedLeadLength(const char* fullPath, int folders) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(fullPath);
  size_t i = 0;
  size_t lead = 0;
  for (int passed = 0; bytes[i] != '\0';) {
    const size_t start = i;
    while (bytes[i] != '\0' && !IsPathSeparator(bytes[i])) i += CharacterWidth(bytes + i);
    const bool drive = start == 0 && i == 2 && bytes[1] == ':';
    if (!drive) {
      if (passed == folders) break;
      ++passed;
    }
    lead = i;
    if (bytes[i] != '\0') ++i;
  }
  return lead;
}

// Tries the archive of each leading folder of the full path longer than
// `namedFrom` bytes, shortest first. The table index and the member path
// (the rest after the folder), or -1 when no folder has one.
int FindLeadingFolderArchive(const char* fullPath, size_t namedFrom, const char** memberPath) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(fullPath);
  size_t i = 0;
  for (;;) {
    const size_t start = i;
    while (bytes[i] != '\0' && !IsPathSeparator(bytes[i])) i += CharacterWidth(bytes + i);
    // The file name itself, or an empty component: no archive.
    if (bytes[i] == '\0' || i == start) return -1;
    const bool drive = start == 0 && i == 2 && bytes[1] == ':';
    if (!drive && i > namedFrom) {
      char archiveName[ArchiveNameBufferSize];
      if (!MakeArchiveName(fullPath, i, archiveName)) return -1;
      const int index = OpenSharedArchive(archiveName, -1);
      if (index >= 0) {
        std::memcpy(ArchiveLayer.LastArchiveName, archiveName, sizeof(archiveName));
        ArchiveLayer.LastPrefixLength = static_cast<int>(i);
        ArchiveLayer.LastArchiveIndex = index;
        *memberPath = fullPath + i + 1;
        return index;
      }
    }
    ++i;
  }
}

// The remembered archive when the path lies below its folder and names that
// folder. -1 and no member path when it does not; -1 and a member path when
// it did but could not be opened.
int TryLastArchive(const char* fullPath, size_t namedFrom, const char** memberPath) {
  const int prefix = ArchiveLayer.LastPrefixLength;
  if (prefix <= 0 || static_cast<size_t>(prefix) <= namedFrom ||
      std::strncmp(fullPath, ArchiveLayer.LastArchiveName, prefix) != 0 ||
      fullPath[prefix] != '\\') {
    return -1;
  }
  *memberPath = fullPath + prefix + 1;
  return OpenSharedArchive(ArchiveLayer.LastArchiveName, ArchiveLayer.LastArchiveIndex);
}

// A run of separators counts as one, as the plain file system takes it.
// False when the name does not fit the output.
bool CollapseSeparators(const char* name, char* out, size_t size) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(name);
  size_t n = 0;
  bool afterSeparator = false;
  for (size_t i = 0; bytes[i] != '\0';) {
    const size_t width = IsLeadByte(bytes + i, 1) && bytes[i + 1] != '\0' ? 2 : 1;
    const bool separator = width == 1 && (bytes[i] == '\\' || bytes[i] == '/');
    if (!separator || !afterSeparator) {
      if (n + width >= size) return false;
      std::memcpy(out + n, bytes + i, width);
      n += width;
    }
    afterSeparator = separator;
    i += width;
  }
  out[n] = '\0';
  return true;
}

intptr_t TakeSlot(int slot, ArchiveFileHandle* record) {
  ArchiveLayer.Handles[slot] = record;
  ++ArchiveLayer.HandleCount;
  return static_cast<intptr_t>(static_cast<uintptr_t>(slot) | ArchiveHandleTag);
}

}  // namespace

void InitArchiveLayer() { std::memset(&ArchiveLayer, 0, sizeof(ArchiveLayer)); }

void EndArchiveLayer() { PurgeUnusedArchives(); }

int OpenSharedArchive(const char* fileName, int hint) {
  if (hint >= 0 && hint < OpenArchiveLimit && ArchiveLayer.OpenArchives[hint] != nullptr &&
      std::strcmp(ArchiveLayer.OpenArchives[hint]->FileName, fileName) == 0) {
    ++ArchiveLayer.OpenArchives[hint]->ReferenceCount;
    return hint;
  }
  for (int i = 0; i < OpenArchiveLimit; ++i) {
    OpenArchiveEntry* entry = ArchiveLayer.OpenArchives[i];
    if (entry != nullptr && std::strcmp(entry->FileName, fileName) == 0) {
      ++entry->ReferenceCount;
      return i;
    }
  }
  const size_t nameLength = std::strlen(fileName);
  if (nameLength >= ArchiveNameBufferSize) return -1;
  if (ArchiveLayer.OpenArchiveCount >= OpenArchiveLimit) {
    PurgeUnusedArchives();
    if (ArchiveLayer.OpenArchiveCount >= OpenArchiveLimit) return -1;
  }
  ArchiveObject archive;
  ClearArchiveObject(&archive);
  if (OpenArchiveObject(&archive, fileName) != 0) return -1;
  auto* entry = static_cast<OpenArchiveEntry*>(ZK_ALLOC_ZEROED(sizeof(OpenArchiveEntry)));
  if (entry == nullptr) {
    CloseArchiveObject(&archive);
    return -1;
  }
  entry->Archive = archive;
  entry->ReferenceCount = 1;
  std::memcpy(entry->FileName, fileName, nameLength + 1);
  for (int i = 0; i < OpenArchiveLimit; ++i) {
    if (ArchiveLayer.OpenArchives[i] == nullptr) {
      ArchiveLayer.OpenArchives[i] = entry;
      ++ArchiveLayer.OpenArchiveCount;
      return i;
    }
  }
  // Unreachable while the count is right.
  CloseArchiveObject(&entry->Archive);
  FreeTrackedMemory(entry);
  return -1;
}

int ReleaseSharedArchive(int index) {
  if (index < 0 || index >= OpenArchiveLimit) return -1;
  OpenArchiveEntry* entry = ArchiveLayer.OpenArchives[index];
  if (entry == nullptr || entry->ReferenceCount <= 0) return -1;
  --entry->ReferenceCount;
  return 0;
}

void PurgeUnusedArchives() {
  for (int i = 0; i < OpenArchiveLimit; ++i) {
    OpenArchiveEntry* entry = ArchiveLayer.OpenArchives[i];
    if (entry == nullptr || entry->ReferenceCount > 0) continue;
    CloseArchiveObject(&entry->Archive);
    DisposeArchiveObject(&entry->Archive);
    FreeTrackedMemory(entry);
    ArchiveLayer.OpenArchives[i] = nullptr;
    --ArchiveLayer.OpenArchiveCount;
  }
}

intptr_t OpenArchiveAwareFile(const char* name, int mode, int flags) {
  int slot = 0;
  while (slot < ArchiveHandleLimit && ArchiveLayer.Handles[slot] != nullptr) ++slot;
  if (ArchiveLayer.HandleCount >= ArchiveHandleLimit || slot == ArchiveHandleLimit) {
    WriteAppLog("同時に開けるファイルの数が限界を超えました\n");
    return 0;
  }
  auto* record = static_cast<ArchiveFileHandle*>(ZK_ALLOC_ZEROED(sizeof(ArchiveFileHandle)));
  if (record == nullptr) {
    WriteAppLog("ファイルの情報を格納するメモリの確保に失敗しました\n");
    return 0;
  }
  record->InArchive = 1;

  // A path the resolver refuses (too long) is no archive path: it goes
  // straight to the plain open.
  char collapsed[UpperCaseFullPathBufferSize];
  char fullPath[UpperCaseFullPathBufferSize];
  if (name != nullptr && CollapseSeparators(name, collapsed, sizeof collapsed) &&
      ResolveUpperCaseFullPath(collapsed, fullPath) == 0) {
    const size_t namedFrom = UnnamedLeadLength(fullPath, UnnamedLeadingFolders(collapsed));
    const char* memberPath = nullptr;
    int index = TryLastArchive(fullPath, namedFrom, &memberPath);
    if (index < 0 && memberPath == nullptr) {
      index = FindLeadingFolderArchive(fullPath, namedFrom, &memberPath);
    }
    if (index >= 0) {
      OpenArchiveEntry* entry = ArchiveLayer.OpenArchives[index];
      if (OpenArchiveMemberStream(&record->Member, &entry->Archive, memberPath) == 0) {
        record->ArchiveIndex = index;
        return TakeSlot(slot, record);
      }
      // Below a folder that has an archive nothing is looked for elsewhere.
      ReleaseSharedArchive(index);
      FreeTrackedMemory(record);
      return 0;
    }
  }

  record->PlainFile = name != nullptr ? OpenPlainFile(name, mode, flags) : 0;
  if (record->PlainFile == 0) {
    FreeTrackedMemory(record);
    return 0;
  }
  record->InArchive = 0;
  return TakeSlot(slot, record);
}

int CloseArchiveAwareFile(intptr_t handle) {
  ArchiveFileHandle* record = FromHandle(handle);
  if (record == nullptr) return -1;
  if (record->InArchive) {
    ReleaseSharedArchive(record->ArchiveIndex);
    CloseArchiveMemberStream(&record->Member);
  } else {
    ClosePlainFile(record->PlainFile);
  }
  FreeTrackedMemory(record);
  ArchiveLayer.Handles[static_cast<uintptr_t>(handle) & 0x0FFFFFFF] = nullptr;
  --ArchiveLayer.HandleCount;
  return 0;
}

int TellArchiveAwareFile(intptr_t handle) {
  ArchiveFileHandle* record = FromHandle(handle);
  if (record == nullptr) return -1;
  if (record->InArchive) return static_cast<int>(TellArchiveMemberStream(&record->Member));
  return TellPlainFile(record->PlainFile);
}

int SeekArchiveAwareFile(intptr_t handle, int offset, int origin) {
  ArchiveFileHandle* record = FromHandle(handle);
  if (record == nullptr) return -1;
  if (record->InArchive) return SeekArchiveMemberStream(&record->Member, offset, origin);
  return SeekPlainFile(record->PlainFile, offset, origin);
}

int ReadArchiveAwareFile(void* destination, size_t elementSize, size_t count, intptr_t handle) {
  ArchiveFileHandle* record = FromHandle(handle);
  if (record == nullptr) return -1;
  if (!record->InArchive) return ReadPlainFile(destination, elementSize, count, record->PlainFile);
  // The result counts bytes in an int: a larger request is cut to that.
  size_t bytes = 0;
  if (__builtin_mul_overflow(elementSize, count, &bytes) || bytes > INT_MAX) bytes = INT_MAX;
  return static_cast<int>(ReadArchiveMemberStream(&record->Member, destination, bytes));
}

int GetArchiveAwareFileEof(intptr_t handle) {
  ArchiveFileHandle* record = FromHandle(handle);
  if (record == nullptr) return -1;
  if (record->InArchive) return GetArchiveMemberStreamEof(&record->Member);
  return GetPlainFileEof(record->PlainFile);
}

int CheckArchiveAwareFileIdle(intptr_t) { return 1; }

int SetArchiveAwareDirectory(const char* path) { return SetCurrentDirectoryA(path) ? 0 : -1; }

int GetArchiveAwareDirectory(char* buffer) {
  const DWORD length = GetCurrentDirectoryA(ArchiveNameBufferSize, buffer);
  if (length == 0 || length >= ArchiveNameBufferSize) {
    buffer[0] = '\0';
    return -1;
  }
  return 0;
}
