// Archive files ("ZKA"): a directory tree in one index block, every byte of
// the file stored inverted, members stored plain or LZ-packed. An opened
// archive is an ArchiveObject; a member is read through an
// ArchiveMemberStream. Everything read from the file is checked against the
// file's size and the index block before it is used.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr int ArchiveHeaderSize = 24;
constexpr int ArchiveDirectorySize = 16;
constexpr int ArchiveEntrySizeV1 = 40;  // versions 0 and 1
constexpr int ArchiveEntrySizeV2 = 44;  // version 2: packed size added
constexpr int ArchiveNewestVersion = 2;
constexpr uint32_t ArchiveAttributeDirectory = 0x10;
constexpr uint32_t ArchiveNotPacked = 0xFFFFFFFFu;
constexpr uint32_t ArchiveNoParent = 0xFFFFFFFFu;
constexpr int ArchiveSearchKeyBytes = 1024;

struct ArchiveHeader {
  char Magic[2];  // "ZK"
  uint16_t Version;
  uint32_t IndexSize;
  uint32_t DataAreaOffset;
  uint32_t IndexOffset;
  uint32_t FileTableOffset;       // from the index block's start
  uint32_t DirectoryTableOffset;  // from the index block's start
};

// One entry of the file table, decoded.
struct ArchiveFileEntry {
  uint32_t NameOffset;
  uint32_t Attributes;
  uint32_t DataOffset;  // file: from the data area; directory: its directory record
  uint32_t Size;        // unpacked
  uint32_t PackedSize;  // ArchiveNotPacked when stored (always before version 2)
};

// A path component in the name table's lookup form.
struct ArchiveSearchKey {
  unsigned char Name[ArchiveSearchKeyBytes];
  uint16_t Parity;
  uint16_t UnitCount;
};

struct ArchiveObject {
  ArchiveHeader Header;
  intptr_t File;  // the PlainFile; 0 while closed or held in memory
  // An archive held whole in memory takes the file's place: the caller's
  // image, inverted in place while the archive is open.
  unsigned char* MemoryImage;
  uint32_t FileSize;  // of the file or the image
  unsigned char* IndexBlock;  // tracked; the name table starts here
  uint32_t EntrySize;
  uint32_t CurrentDirectory;  // offset of its record in the directory table
};

struct ArchiveMemberStream {
  ArchiveObject* Archive;
  ArchiveFileEntry Entry;
  unsigned char* Buffer;  // the unpacked member; null for a stored one
  int AtEnd;
  uint32_t Position;
};

void ClearArchiveObject(ArchiveObject* object);
// -1 when the object already holds a file, the file cannot be opened, is no
// archive of a known version, or its header or index is damaged (logged).
int OpenArchiveObject(ArchiveObject* object, const char* fileName);
// The same over an archive file's bytes held by the caller. The image is
// inverted in place while the archive is open and inverted back at its
// close; it must outlive the archive and its member streams.
int OpenArchiveObjectInMemory(ArchiveObject* object, void* image, uint32_t size);
void CloseArchiveObject(ArchiveObject* object);
void DisposeArchiveObject(ArchiveObject* object);

// Lookup form of the text up to its NUL or first backslash (Shift-JIS
// aware). -1 when the name does not fit the key.
int MakeArchiveSearchKey(ArchiveSearchKey* key, const char* text, int* length);
int EnterArchiveSubdirectory(ArchiveObject* object, const ArchiveSearchKey* key);
int ChangeArchiveDirectory(ArchiveObject* object, const char* path, int restore,
                           ArchiveSearchKey* key);
// Finds a file (not a directory) by its path from the current directory.
// Every folder on the way must exist. 0 and the entry, or -1.
int FindArchiveFileEntry(ArchiveObject* object, const char* memberPath, ArchiveFileEntry* entry);

int OpenArchiveMemberStream(ArchiveMemberStream* stream, ArchiveObject* object,
                            const char* memberPath);
void CloseArchiveMemberStream(ArchiveMemberStream* stream);
size_t ReadArchiveMemberStream(ArchiveMemberStream* stream, void* destination, size_t n);
int SeekArchiveMemberStream(ArchiveMemberStream* stream, int64_t offset, int origin);
uint32_t TellArchiveMemberStream(const ArchiveMemberStream* stream);
int GetArchiveMemberStreamEof(const ArchiveMemberStream* stream);

// Reads up to n bytes from a PlainFile and inverts them; the bytes read.
size_t ReadAndInvertBytes(void* buffer, size_t n, intptr_t file);
