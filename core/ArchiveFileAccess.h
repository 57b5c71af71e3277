// The archive-aware file-access set, the default FileAccessTable: a path is
// served from the archive file of one of its leading folders ("data\a.bmp"
// from "data.ZKA" beside the folder "data") when one exists, from the plain
// file system otherwise. Opened archives are shared by all handles and stay
// open, unreferenced, until the table is full or the layer ends.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/ArchiveFormat.h"
#include "core/FileAccess.h"

constexpr int OpenArchiveLimit = 512;
constexpr int ArchiveHandleLimit = 512;
constexpr uintptr_t ArchiveHandleTag = 0xF0000000u;  // handle = slot | tag
constexpr int ArchiveNameBufferSize = 256;
constexpr int ArchiveExtensionBufferSize = 64;

struct OpenArchiveEntry {
  int ReferenceCount;
  ArchiveObject Archive;
  char FileName[ArchiveNameBufferSize];
};

struct ArchiveFileHandle {
  int InArchive;  // 1 served from an archive, 0 a plain file
  intptr_t PlainFile;
  int ArchiveIndex;
  ArchiveMemberStream Member;
};

struct ArchiveLayerState {
  OpenArchiveEntry* OpenArchives[OpenArchiveLimit];
  int OpenArchiveCount;
  ArchiveFileHandle* Handles[ArchiveHandleLimit];
  int HandleCount;
  char Extension[ArchiveExtensionBufferSize];  // empty: "ZKA"
  int ExtensionLength;
  char LastArchiveName[ArchiveNameBufferSize];
  int LastPrefixLength;  // 0: none remembered
  int LastArchiveIndex;
};

extern ArchiveLayerState ArchiveLayer;
extern const FileAccessTable ArchiveAwareFileAccessSet;

void InitArchiveLayer();  // zero-fills the layer's state
void EndArchiveLayer();   // closes every archive no handle still uses

intptr_t OpenArchiveAwareFile(const char* name, int mode, int flags);
int CloseArchiveAwareFile(intptr_t handle);
int TellArchiveAwareFile(intptr_t handle);
int SeekArchiveAwareFile(intptr_t handle, int offset, int origin);
// Bytes for an archive member, whole elements for a plain file.
int ReadArchiveAwareFile(void* destination, size_t elementSize, size_t count, intptr_t handle);
int GetArchiveAwareFileEof(intptr_t handle);
int CheckArchiveAwareFileIdle(intptr_t handle);
int SetArchiveAwareDirectory(const char* path);  // 0, or -1 when it failed
int GetArchiveAwareDirectory(char* buffer);      // 256 bytes; 0, or -1 (buffer emptied)

// The table index of the archive, opened when no slot holds it yet; the hint
// is tried first. -1 when it cannot be opened or the table stays full.
int OpenSharedArchive(const char* fileName, int hint);
int ReleaseSharedArchive(int index);
void PurgeUnusedArchives();
