/*
 * Routes file operations through one installed table of functions, so loaders need not know where
 * a file comes from. The dispatchers add no checks and pass results back unchanged. A handle
 * carries no mark of the set that opened it, so close open files before installing another table;
 * otherwise the new set receives handles it did not make.
 */
#include "core/FileAccess.h"

#include "core/ArchiveFileAccess.h"
#include "core/PlainFile.h"
#include "core/SystemState.h"

// Filled by position, so the order must follow FileAccessTable. Close, Tell, Eof and IdleCheck
// share one signature, and a swap among them would compile.
const FileAccessTable PlainFileAccessSet = {
    OpenPlainFile,   ClosePlainFile,     TellPlainFile,         SeekPlainFile,        ReadPlainFile,
    GetPlainFileEof, CheckPlainFileIdle, SetPlainFileDirectory, GetPlainFileDirectory};

namespace {

// Holds the archive-aware set from load on.
FileAccessTable Installed = {OpenArchiveAwareFile,     CloseArchiveAwareFile,
                             TellArchiveAwareFile,     SeekArchiveAwareFile,
                             ReadArchiveAwareFile,     GetArchiveAwareFileEof,
                             CheckArchiveAwareFileIdle, SetArchiveAwareDirectory,
                             GetArchiveAwareDirectory};

}  // namespace

int InstallFileAccessTable(const FileAccessTable* table) {
  if (table != nullptr) {
    // A copy: the caller's table may go away, and later changes to it have no effect here.
    Installed = *table;
  } else if (SystemState.PlainFilesOnly == 1) {
    Installed = PlainFileAccessSet;
  } else {
    Installed = ArchiveAwareFileAccessSet;
  }
  return 0;
}

const FileAccessTable* GetInstalledFileAccessTable() { return &Installed; }

intptr_t OpenFileAccess(const char* name, int mode, int flags) {
  return Installed.Open(name, mode, flags);
}
int CloseFileAccess(intptr_t handle) { return Installed.Close(handle); }
int TellFileAccess(intptr_t handle) { return Installed.Tell(handle); }
int SeekFileAccess(intptr_t handle, int offset, int origin) {
  return Installed.Seek(handle, offset, origin);
}
int ReadFileAccess(void* destination, size_t elementSize, size_t count, intptr_t handle) {
  return Installed.Read(destination, elementSize, count, handle);
}
int GetFileAccessEof(intptr_t handle) { return Installed.Eof(handle); }
int CheckFileAccessIdle(intptr_t handle) { return Installed.IdleCheck(handle); }
int SetFileAccessDirectory(const char* path) { return Installed.SetDirectory(path); }
int GetFileAccessDirectory(char* buffer) { return Installed.GetDirectory(buffer); }
