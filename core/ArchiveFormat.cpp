/*
 * Opens an archive from a file or a memory image, finds members by path in its index and serves
 * their bytes as streams. Stored bytes are complemented: file reads are inverted as they arrive,
 * while a memory image is inverted in place at open and back at close. Opening checks the header,
 * loads the index and starts at the root; path walks then move the object's CurrentDirectory,
 * which a file lookup puts back. Packed members are unpacked whole at open, others are read on
 * demand, so a stream needs its archive object open and at the same address while it reads.
 */
#include "core/ArchiveFormat.h"

#include <climits>
#include <cstring>

#include "core/AppLog.h"
#include "core/ArchiveDecompress.h"
#include "core/PlainFile.h"
#include "core/StringRoutines.h"
#include "core/TrackedMemory.h"

namespace {

uint16_t Read16(const unsigned char* bytes) {
  return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

uint32_t Read32(const unsigned char* bytes) {
  return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
         static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// Compares against the space left instead of adding, so large values cannot wrap: offset 90 with
// 20 bytes in an index of 100 fails because only 10 are left. An empty range at the very end
// passes.
bool InIndex(const ArchiveObject* object, uint64_t offset, uint64_t bytes) {
  return offset <= object->Header.IndexSize && bytes <= object->Header.IndexSize - offset;
}

// WriteAppLog always returns -1, so callers can log and fail in one return statement.
int LogDamagedIndex() { return WriteAppLog("アーカイブファイルのインデックスが壊れています\n"); }

bool IsOpen(const ArchiveObject* object) {
  return object->File != 0 || object->MemoryImage != nullptr;
}

// Reads n bytes of the archive from offset, inverted back; the bytes read.
// A file is sought only when it is not already there, so sequential reads
// of one member do not seek.
size_t ReadArchiveBytes(const ArchiveObject* object, uint64_t offset, void* destination, size_t n) {
  // The image was already inverted as a whole at open, so its bytes are copied as they are.
  if (object->MemoryImage != nullptr) {
    if (offset >= object->FileSize) return 0;
    const size_t k = n < object->FileSize - offset ? n : static_cast<size_t>(object->FileSize - offset);
    std::memcpy(destination, object->MemoryImage + offset, k);
    return k;
  }
  // Streams of one archive share this file position, so another member's read may have moved it;
  // it is asked for each time instead of being remembered.
  const int where = TellPlainFile(object->File);
  if (where < 0 || static_cast<uint64_t>(where) != offset) {
    if (offset > INT_MAX || SeekPlainFile(object->File, static_cast<int>(offset), 0) != 0) return 0;
  }
  return ReadAndInvertBytes(destination, n, object->File);
}

struct DirectoryRecord {
  uint32_t Parent;
  uint32_t EntryCount;
  uint32_t FirstEntry;  // offset in the file table
};

// False when the record or its run of entries lies outside the index block.
bool ReadDirectoryRecord(const ArchiveObject* object, uint32_t directory, DirectoryRecord* record) {
  // A directory is named by the byte offset of its record in the directory table, not by a running
  // number; the root is 0.
  const uint64_t at = static_cast<uint64_t>(object->Header.DirectoryTableOffset) + directory;
  if (!InIndex(object, at, ArchiveDirectorySize)) return false;
  const unsigned char* bytes = object->IndexBlock + at;
  record->Parent = Read32(bytes + 4);
  record->EntryCount = Read32(bytes + 8);
  record->FirstEntry = Read32(bytes + 12);
  // Checking the whole run here lets ReadEntry work without checks. The product is formed in 64
  // bits, so a huge entry count cannot wrap to a small size.
  const uint64_t first = static_cast<uint64_t>(object->Header.FileTableOffset) + record->FirstEntry;
  return InIndex(object, first, static_cast<uint64_t>(record->EntryCount) * object->EntrySize);
}

// The record's entries were checked to lie in the index block.
ArchiveFileEntry ReadEntry(const ArchiveObject* object, const DirectoryRecord& record,
                           uint32_t index) {
  // The caller keeps index below the record's EntryCount; nothing here checks it.
  const unsigned char* bytes = object->IndexBlock + object->Header.FileTableOffset +
                               record.FirstEntry + static_cast<size_t>(index) * object->EntrySize;
  ArchiveFileEntry entry;
  entry.NameOffset = Read32(bytes);
  entry.Attributes = Read32(bytes + 4);
  entry.DataOffset = Read32(bytes + 32);
  entry.Size = Read32(bytes + 36);
  // Only the larger entry layout has a packed size at byte 40; in the other one that would read
  // beyond the entry's own fields.
  entry.PackedSize = object->EntrySize == ArchiveEntrySizeV2 ? Read32(bytes + 40) : ArchiveNotPacked;
  return entry;
}

// 1 match, 0 none, -1 when the name record lies outside the index block.
int MatchName(const ArchiveObject* object, uint32_t nameOffset, const ArchiveSearchKey* key) {
  // A name record is a 16-bit count of four-byte units, a 16-bit byte sum and then the name. Count
  // and sum reject most other names before the bytes are compared, and the comparison includes the
  // zero padding, so a longer name with the same start does not match.
  if (!InIndex(object, nameOffset, 4)) return -1;
  const unsigned char* record = object->IndexBlock + nameOffset;
  if (Read16(record) != key->UnitCount || Read16(record + 2) != key->Parity) return 0;
  const uint64_t nameBytes = static_cast<uint64_t>(key->UnitCount) * 4;
  if (!InIndex(object, static_cast<uint64_t>(nameOffset) + 4, nameBytes)) return -1;
  return std::memcmp(record + 4, key->Name, nameBytes) == 0 ? 1 : 0;
}

// Scans the current directory for an entry of the wanted kind. 1 found,
// 0 none, -1 damaged (logged).
int FindInCurrentDirectory(const ArchiveObject* object, const ArchiveSearchKey* key,
                           bool directory, ArchiveFileEntry* found) {
  DirectoryRecord record;
  if (!ReadDirectoryRecord(object, object->CurrentDirectory, &record)) return LogDamagedIndex();
  for (uint32_t i = 0; i < record.EntryCount; ++i) {
    const ArchiveFileEntry entry = ReadEntry(object, record, i);
    // Folders and files are told apart before the name is looked at, so a folder and a file of the
    // same name do not hide each other here.
    if (((entry.Attributes & ArchiveAttributeDirectory) != 0) != directory) continue;
    const int match = MatchName(object, entry.NameOffset, key);
    // A damaged name ends the search at once, even if a later entry would have matched.
    if (match < 0) return LogDamagedIndex();
    if (match == 1) {
      *found = entry;
      return 1;
    }
  }
  return 0;
}

// Moves only after the parent's record has been checked, so CurrentDirectory keeps naming a
// readable record. At a directory without a parent it fails without a log line.
int EnterParentDirectory(ArchiveObject* object) {
  DirectoryRecord record;
  if (!ReadDirectoryRecord(object, object->CurrentDirectory, &record)) return LogDamagedIndex();
  if (record.Parent == ArchiveNoParent) return -1;
  DirectoryRecord parent;
  if (!ReadDirectoryRecord(object, record.Parent, &parent)) return LogDamagedIndex();
  object->CurrentDirectory = record.Parent;
  return 0;
}

bool IsPacked(const ArchiveObject* object, const ArchiveFileEntry& entry) {
  return object->Header.Version >= 2 && entry.PackedSize != ArchiveNotPacked;
}

int LogDamagedMember(const char* memberPath) {
  return WriteAppLogFormat("アーカイブ内のファイル %s のデータが壊れています", memberPath);
}

// Unpacks a member whole into a new tracked block; 0, or -1 (logged).
int UnpackMember(ArchiveMemberStream* stream, const char* memberPath) {
  const ArchiveObject* object = stream->Archive;
  const ArchiveFileEntry& entry = stream->Entry;
  const uint64_t start = static_cast<uint64_t>(object->Header.DataAreaOffset) + entry.DataOffset;
  // The claimed sizes are tested before anything is allocated. A packed size of 12 leaves 3 code
  // bytes, which can give at most 8195 + 35 = 8230 bytes, so an entry claiming 10000 is refused.
  if (entry.PackedSize < PackedDataHeaderSize || entry.PackedSize > INT_MAX ||
      entry.Size > INT_MAX || start + entry.PackedSize > object->FileSize || start > INT_MAX ||
      entry.Size > MaxUnpackedSizeFor(entry.PackedSize - PackedDataHeaderSize)) {
    return LogDamagedMember(memberPath);
  }
  auto* packed = static_cast<unsigned char*>(ZK_ALLOC(static_cast<int>(entry.PackedSize)));
  // A member of no bytes still gets a block, so a stream's buffer marks it packed.
  auto* unpacked = static_cast<unsigned char*>(ZK_ALLOC(entry.Size > 0 ? static_cast<int>(entry.Size) : 1));
  if (packed == nullptr || unpacked == nullptr) {
    FreeTrackedMemory(packed);
    FreeTrackedMemory(unpacked);
    return WriteAppLog("アーカイブ内のファイルを展開するメモリの確保に失敗しました\n");
  }
  PackedDataHeader header;
  const bool read = ReadArchiveBytes(object, start, packed, entry.PackedSize) == entry.PackedSize;
  // The index and the packed header must agree on the unpacked size, since the destination block
  // was sized from the index alone.
  const bool decoded = read && ReadPackedDataHeader(packed, entry.PackedSize, &header) == 0 &&
                       header.UnpackedSize == entry.Size &&
                       DecompressArchiveData(packed, entry.PackedSize, unpacked, entry.Size) ==
                           static_cast<int64_t>(entry.Size);
  FreeTrackedMemory(packed);
  if (!decoded) {
    FreeTrackedMemory(unpacked);
    return LogDamagedMember(memberPath);
  }
  // The stream owns the block from here on; CloseArchiveMemberStream frees it.
  stream->Buffer = unpacked;
  return 0;
}

}  // namespace

// All zeros is the closed state that IsOpen tests for, so a new object needs this before its first
// open. It frees nothing: an open object must go through CloseArchiveObject.
void ClearArchiveObject(ArchiveObject* object) { std::memset(object, 0, sizeof(*object)); }

namespace {

// Reads and checks the header and the index of an archive whose file or
// image the object holds; on failure the object is closed again. A name is
// given only for the log lines.
int ReadHeaderAndIndex(ArchiveObject* object, const char* name) {
  unsigned char raw[ArchiveHeaderSize];
  ArchiveHeader header{};
  if (ReadArchiveBytes(object, 0, raw, sizeof(raw)) != sizeof(raw) || raw[0] != 'Z' ||
      raw[1] != 'K' || Read16(raw + 2) > ArchiveNewestVersion) {
    CloseArchiveObject(object);  // not an archive: no log line
    return -1;
  }
  header.Magic[0] = 'Z';
  header.Magic[1] = 'K';
  header.Version = Read16(raw + 2);
  header.IndexSize = Read32(raw + 4);
  header.DataAreaOffset = Read32(raw + 8);
  header.IndexOffset = Read32(raw + 12);
  header.FileTableOffset = Read32(raw + 16);
  header.DirectoryTableOffset = Read32(raw + 20);

  // The index must lie inside the archive and hold at least the root's directory record. Sums are
  // formed in 64 bits, and the INT_MAX limits match the int taken by the allocation and by the
  // file seek.
  const uint32_t fileSize = object->FileSize;
  const bool fits = header.IndexSize > 0 && header.IndexSize <= INT_MAX &&
                    header.IndexOffset <= INT_MAX &&
                    static_cast<uint64_t>(header.IndexOffset) + header.IndexSize <= fileSize &&
                    header.DataAreaOffset <= fileSize && header.FileTableOffset <= header.IndexSize &&
                    static_cast<uint64_t>(header.DirectoryTableOffset) + ArchiveDirectorySize <=
                        header.IndexSize;
  if (!fits) {
    CloseArchiveObject(object);
    return WriteAppLogFormat("アーカイブファイル %s のヘッダが壊れています", name);
  }
  auto* index = static_cast<unsigned char*>(ZK_ALLOC(static_cast<int>(header.IndexSize)));
  if (index == nullptr) {
    CloseArchiveObject(object);
    return WriteAppLog("アーカイブファイルのインデックスを読み込むメモリの確保に失敗しました\n");
  }
  // Stored before the read, so that CloseArchiveObject frees the block if the read fails.
  object->IndexBlock = index;
  if (ReadArchiveBytes(object, header.IndexOffset, index, header.IndexSize) != header.IndexSize) {
    CloseArchiveObject(object);
    return WriteAppLogFormat("アーカイブファイル %s のインデックスが読み込めません", name);
  }
  // Header and EntrySize must be in place before the root is read, because the index bounds checks
  // use them.
  object->Header = header;
  object->EntrySize = header.Version >= 2 ? ArchiveEntrySizeV2 : ArchiveEntrySizeV1;
  object->CurrentDirectory = 0;
  DirectoryRecord root;
  if (!ReadDirectoryRecord(object, 0, &root)) {
    CloseArchiveObject(object);
    return WriteAppLogFormat("アーカイブファイル %s のインデックスが壊れています", name);
  }
  return 0;
}

}  // namespace

int OpenArchiveObject(ArchiveObject* object, const char* fileName) {
  if (IsOpen(object)) return -1;
  const intptr_t file = OpenPlainFile(fileName, 0, 1);
  if (file == 0) return -1;
  object->File = file;
  object->FileSize = reinterpret_cast<const PlainFile*>(file)->FileSize;
  return ReadHeaderAndIndex(object, fileName);
}

// Works in the caller's own buffer, which must stay alive and unchanged by others until the object
// is closed. Closing, also after a failed open, inverts the bytes back. The inversion has to come
// before the header is read, because image reads do not invert.
int OpenArchiveObjectInMemory(ArchiveObject* object, void* image, uint32_t size) {
  if (IsOpen(object) || image == nullptr) return -1;
  object->MemoryImage = static_cast<unsigned char*>(image);
  object->FileSize = size;
  InvertBytes(image, size);
  return ReadHeaderAndIndex(object, "(memory)");
}

// Also cleans up a half-finished open, so the index block may not exist yet. The final clear makes
// a second call do nothing.
void CloseArchiveObject(ArchiveObject* object) {
  if (!IsOpen(object)) return;
  if (object->MemoryImage != nullptr) {
    InvertBytes(object->MemoryImage, object->FileSize);  // the caller's bytes as they came
  } else {
    ClosePlainFile(object->File);
  }
  FreeTrackedMemory(object->IndexBlock);
  ClearArchiveObject(object);
}

void DisposeArchiveObject(ArchiveObject* object) {
  CloseArchiveObject(object);
  ClearArchiveObject(object);
}

// Builds the form in which the index stores names: ASCII letters in upper case, zero padding, a
// byte sum and a unit count. For "data\a.bmp" it stops at the backslash with "DATA", length 4, sum
// 68 + 65 + 84 + 65 = 282 and 4 / 4 + 1 = 2 units, the second all zeros. The length is reported
// even when the name does not fit.
int MakeArchiveSearchKey(ArchiveSearchKey* key, const char* text, int* length) {
  std::memset(key, 0, sizeof(*key));
  const auto* bytes = reinterpret_cast<const unsigned char*>(text);
  size_t n = 0;
  uint16_t parity = 0;
  bool fits = true;
  auto store = [&](unsigned char byte) {
    // One zero byte must follow the name within the key.
    if (n + 1 >= sizeof(key->Name)) {
      fits = false;
    } else {
      key->Name[n] = byte;
    }
    parity = static_cast<uint16_t>(parity + byte);
    ++n;
  };
  while (bytes[n] != '\0' && bytes[n] != '\\') {
    const unsigned char byte = bytes[n];
    // The fixed Shift-JIS ranges (mode 1), whatever the two-byte mode.
    if (IsLeadByte(bytes + n, 1) && bytes[n + 1] != '\0') {
      // Both bytes unchanged, so a trail byte 0x5C is no separator.
      store(byte);
      // The first store has advanced n, so this reads the trail byte.
      store(bytes[n]);
    } else {
      store(byte >= 'a' && byte <= 'z' ? static_cast<unsigned char>(byte - 'a' + 'A') : byte);
    }
  }
  if (length != nullptr) *length = static_cast<int>(n);
  if (!fits) {
    std::memset(key, 0, sizeof(*key));
    return -1;
  }
  key->Parity = parity;
  key->UnitCount = static_cast<uint16_t>(n / 4 + 1);
  return 0;
}

// For a folder entry, DataOffset is the offset of its record in the directory table. That record
// is checked before the move, so a failure leaves the current directory as it was.
int EnterArchiveSubdirectory(ArchiveObject* object, const ArchiveSearchKey* key) {
  ArchiveFileEntry entry;
  if (FindInCurrentDirectory(object, key, true, &entry) != 1) return -1;
  DirectoryRecord record;
  if (!ReadDirectoryRecord(object, entry.DataOffset, &record)) return LogDamagedIndex();
  object->CurrentDirectory = entry.DataOffset;
  return 0;
}

int ChangeArchiveDirectory(ArchiveObject* object, const char* path, int restore,
                           ArchiveSearchKey* key) {
  if (object->IndexBlock == nullptr) return -1;
  if (std::strcmp(path, ".") == 0) return 0;
  if (std::strcmp(path, "\\") == 0) {
    object->CurrentDirectory = 0;
    return 0;
  }
  // These three forms count only as the whole path; inside a longer one, ".." is looked up like an
  // ordinary folder name.
  if (std::strcmp(path, "..") == 0) return EnterParentDirectory(object);

  const uint32_t before = object->CurrentDirectory;
  ArchiveSearchKey component;
  int result = 0;
  const char* rest = path;
  for (;;) {
    int length = 0;
    if (MakeArchiveSearchKey(&component, rest, &length) != 0) {
      result = -1;
      break;
    }
    const char* after = rest + length;
    // An empty component before a backslash means the root, so "\a\b" goes to the root, then into
    // "a", then into "b".
    if (length == 0 && *after == '\\') {
      object->CurrentDirectory = 0;
    } else if (EnterArchiveSubdirectory(object, &component) != 0) {
      result = -1;
      break;
    }
    if (*after == '\0' || after[1] == '\0') break;  // a final backslash ends the walk
    rest = after + 1;
  }
  // Without restore, a failed walk stays in the last folder it reached.
  if (result != 0 && restore) object->CurrentDirectory = before;
  // Receives the component handled last, also on failure; the three short forms above return
  // without writing it.
  if (key != nullptr) *key = component;
  return result;
}

// Walks the folders by moving CurrentDirectory, then looks for the last component as a file. For
// "sub\a.bmp" it enters "SUB" and leaves the loop with the key for "A.BMP". Every exit after the
// walk starts goes through done, which puts the directory back, and the entry is written only on
// success.
int FindArchiveFileEntry(ArchiveObject* object, const char* memberPath, ArchiveFileEntry* entry) {
  if (object->IndexBlock == nullptr || memberPath == nullptr) return -1;
  const uint32_t before = object->CurrentDirectory;
  ArchiveSearchKey key;
  bool walked = false;
  int result = -1;
  const char* rest = memberPath;
  for (;;) {
    int length = 0;
    if (MakeArchiveSearchKey(&key, rest, &length) != 0) goto done;
    const char* after = rest + length;
    if (*after == '\0') break;
    // A folder on the way must exist: a missing one is never taken for the
    // name of a file in the folder above it.
    walked = true;
    if (length == 0) {
      object->CurrentDirectory = 0;
    } else if (EnterArchiveSubdirectory(object, &key) != 0) {
      goto done;
    }
    rest = after + 1;
    if (*rest == '\0') goto done;  // the path names a directory
  }
  {
    ArchiveFileEntry found;
    // After a walk, a folder with the same name as the file makes the lookup fail, and so does a
    // damaged index, since both results differ from 0.
    if (walked && FindInCurrentDirectory(object, &key, true, &found) != 0) goto done;
    if (FindInCurrentDirectory(object, &key, false, &found) == 1) {
      *entry = found;
      result = 0;
    }
  }
done:
  object->CurrentDirectory = before;
  return result;
}

// A missing member leaves the stream untouched; a failure after that leaves it zeroed.
int OpenArchiveMemberStream(ArchiveMemberStream* stream, ArchiveObject* object,
                            const char* memberPath) {
  ArchiveFileEntry entry;
  if (FindArchiveFileEntry(object, memberPath, &entry) != 0) return -1;
  std::memset(stream, 0, sizeof(*stream));
  stream->Archive = object;
  stream->Entry = entry;
  if (IsPacked(object, entry)) {
    if (UnpackMember(stream, memberPath) != 0) {
      std::memset(stream, 0, sizeof(*stream));
      return -1;
    }
    return 0;
  }
  // This check covers the whole member, so later reads need only stay within Entry.Size.
  const uint64_t start = static_cast<uint64_t>(object->Header.DataAreaOffset) + entry.DataOffset;
  if (start + entry.Size > object->FileSize) {
    std::memset(stream, 0, sizeof(*stream));
    return LogDamagedMember(memberPath);
  }
  return 0;
}

// Leaves the archive itself open. The zeroed stream has no archive, so later reads return 0.
void CloseArchiveMemberStream(ArchiveMemberStream* stream) {
  FreeTrackedMemory(stream->Buffer);
  std::memset(stream, 0, sizeof(*stream));
}

// AtEnd is set by a read that starts at the end, not by the one that reaches it: with 10 bytes, a
// read of 10 returns 10 and leaves it clear, and the next returns 0 and sets it. Once set, reads
// return 0 until a seek.
size_t ReadArchiveMemberStream(ArchiveMemberStream* stream, void* destination, size_t n) {
  if (stream->Archive == nullptr || stream->AtEnd) return 0;
  if (stream->Position >= stream->Entry.Size) {
    stream->AtEnd = 1;
    return 0;
  }
  const size_t left = stream->Entry.Size - stream->Position;
  const size_t k = n < left ? n : left;
  size_t got = k;
  if (stream->Buffer != nullptr) {
    std::memcpy(destination, stream->Buffer + stream->Position, k);
  } else {
    // Checked at open to lie inside the archive.
    const ArchiveObject* object = stream->Archive;
    const uint64_t at = static_cast<uint64_t>(object->Header.DataAreaOffset) +
                        stream->Entry.DataOffset + stream->Position;
    got = ReadArchiveBytes(object, at, destination, k);
  }
  // A short read ends the member.
  stream->AtEnd = got < k ? 1 : 0;
  stream->Position += static_cast<uint32_t>(got);
  return got;
}

// Origin 1 counts from the position, 2 from the end, and other values from the start. The result
// is clamped to the member: at 40 of 100 bytes, moving on by 80 gives 100. Position thus never
// exceeds the size, and the call cannot fail.
int SeekArchiveMemberStream(ArchiveMemberStream* stream, int64_t offset, int origin) {
  int64_t position = offset;
  if (origin == 1) position += stream->Position;
  if (origin == 2) position += stream->Entry.Size;
  if (position < 0) position = 0;
  if (position > stream->Entry.Size) position = stream->Entry.Size;
  stream->Position = static_cast<uint32_t>(position);
  stream->AtEnd = 0;
  return 0;
}

uint32_t TellArchiveMemberStream(const ArchiveMemberStream* stream) { return stream->Position; }

int GetArchiveMemberStreamEof(const ArchiveMemberStream* stream) { return stream->AtEnd ? -1 : 0; }

// Elements of one byte make the result a byte count. A failed read counts as 0 bytes, and only the
// bytes that arrived are inverted.
size_t ReadAndInvertBytes(void* buffer, size_t n, intptr_t file) {
  const int got = ReadPlainFile(buffer, 1, n, file);
  const size_t bytes = got > 0 ? static_cast<size_t>(got) : 0;
  InvertBytes(buffer, bytes);
  return bytes;
}
