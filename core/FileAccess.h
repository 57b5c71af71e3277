// The replaceable file-access table: every loader opens and reads its files
// through the dispatchers below, so a file may come from the plain file
// system, from an archive file, or from a caller's own set. Handles are
// pointer-wide; 0 is the failure value of Open.
//
// Results differ between the sets, and callers follow the installed set:
// Read returns whole elements in the plain set but bytes in the archive-aware
// set (ask for element size 1 to get the same number from both);
// SetDirectory returns 0 on success in the archive-aware set (the default)
// but the platform's non-zero success value in the plain set.
#pragma once

#include <cstddef>
#include <cstdint>

struct FileAccessTable {
  intptr_t (*Open)(const char* name, int mode, int flags);  // callers pass 0, 1
  int (*Close)(intptr_t handle);
  int (*Tell)(intptr_t handle);
  int (*Seek)(intptr_t handle, int offset, int origin);  // 0 start, 1 current, 2 end
  int (*Read)(void* destination, size_t elementSize, size_t count, intptr_t handle);
  int (*Eof)(intptr_t handle);        // -1 at the end, else 0
  int (*IdleCheck)(intptr_t handle);  // 1: every operation completes before it returns
  int (*SetDirectory)(const char* path);
  int (*GetDirectory)(char* buffer);  // 256 bytes at least
};

extern const FileAccessTable PlainFileAccessSet;

// With a table its operations are copied in; with null the plain set when
// SystemState.PlainFilesOnly is 1, else the archive-aware set. Returns 0.
int InstallFileAccessTable(const FileAccessTable* table);
const FileAccessTable* GetInstalledFileAccessTable();

intptr_t OpenFileAccess(const char* name, int mode, int flags);
int CloseFileAccess(intptr_t handle);
int TellFileAccess(intptr_t handle);
int SeekFileAccess(intptr_t handle, int offset, int origin);
int ReadFileAccess(void* destination, size_t elementSize, size_t count, intptr_t handle);
int GetFileAccessEof(intptr_t handle);
int CheckFileAccessIdle(intptr_t handle);
int SetFileAccessDirectory(const char* path);
int GetFileAccessDirectory(char* buffer);
