#include "core/TempFile.h"

#include <cstring>
#include <string>
#include <vector>

#include "core/FilePaths.h"
#include "host/HostKernel.h"
#include "host/HostTempFiles.h"

namespace {

constexpr DWORD TempFolderBufferSize = 256;

// Every temporary file made since the library started that may still be
// there; the loaders delete their own, the library end what they left.
std::vector<std::string>& MadeTempFiles() {
  static std::vector<std::string> names;
  return names;
}

void RememberTempFile(const char* name) {
  std::vector<std::string>& names = MadeTempFiles();
  for (size_t i = 0; i < names.size();) {
    if (GetFileAttributesA(names[i].c_str()) == INVALID_FILE_ATTRIBUTES) {
      names[i] = names.back();
      names.pop_back();
    } else {
      ++i;
    }
  }
  names.emplace_back(name);
}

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
  // Named and created in one step, owner-only: the name is never free for
  // another user to take, and nobody else reads the data.
  char made[MAX_PATH];
  HANDLE file = HostCreateTempFile(folder, "tmp", made);
  if (file == nullptr) return nullptr;
  char fullName[FullPathBufferSize];
  if (ResolveFullPath(made, fullName, nullptr) != 0) {
    CloseHandle(file);
    DeleteFileA(made);
    return nullptr;
  }
  RememberTempFile(fullName);
  if (nameBuffer != nullptr) std::memcpy(nameBuffer, fullName, std::strlen(fullName) + 1);
  return file;
}

void RemoveLeftoverTempFiles() {
  for (const std::string& name : MadeTempFiles()) DeleteFileA(name.c_str());
  MadeTempFiles().clear();
}
