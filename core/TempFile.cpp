#include "core/TempFile.h"

#include <cstring>

#include "core/FilePaths.h"
#include "host/HostKernel.h"

namespace {

constexpr DWORD TempFolderBufferSize = 256;

}  // namespace

HANDLE CreateTempFile(char* nameBuffer) {
  char folder[TempFolderBufferSize];
  const DWORD length = GetTempPathA(TempFolderBufferSize, folder);
  if (length == 0 || length >= TempFolderBufferSize) return nullptr;
  if (folder[length - 1] != '\\') {
    if (length + 1 >= TempFolderBufferSize) return nullptr;
    folder[length] = '\\';
    folder[length + 1] = '\0';
  }
  char unique[MAX_PATH];
  if (GetTempFileNameA(folder, "tmp", 0, unique) == 0) return nullptr;
  char fullName[FullPathBufferSize];
  if (ResolveFullPath(unique, fullName, nullptr) != 0) {
    DeleteFileA(unique);
    return nullptr;
  }
  // The unique name came with a file; it is made again new and empty.
  DeleteFileA(fullName);
  HANDLE file = CreateFileA(fullName, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE || file == nullptr) return nullptr;
  if (nameBuffer != nullptr) std::memcpy(nameBuffer, fullName, std::strlen(fullName) + 1);
  return file;
}
