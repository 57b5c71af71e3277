/*
 * Drives the archive reader and the decoder with arbitrary bytes. ExploreArchive collects member
 * paths by walking the raw index of an open archive, adds some fixed ones, reads them all through
 * member streams and returns them for the caller to reuse. FuzzDecoder works on the bytes alone
 * and needs no archive.
 */
#include "archive_fuzz_common.h"

#include <cstring>
#include <memory>

#include "core/ArchiveDecompress.h"

namespace {

constexpr int WalkDepthLimit = 4;
constexpr uint32_t EntriesPerDirectory = 32;
constexpr size_t PathLimit = 256;
constexpr size_t DecodeLimit = 1 << 20;

uint32_t Read32(const unsigned char* bytes) {
  return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// The sum is 64-bit, so an offset near the 32-bit limit fails here instead of wrapping round to a
// small one that passes.
bool InIndex(const ArchiveObject& archive, uint64_t offset, uint64_t bytes) {
  return offset + bytes <= archive.Header.IndexSize;
}

void ReadMember(ArchiveObject* archive, const std::string& path) {
  ArchiveMemberStream stream;
  if (OpenArchiveMemberStream(&stream, archive, path.c_str()) != 0) return;
  unsigned char buffer[257];
  int guard = 0;
  // The guard ends the loop at the 4096th read that yields data, however long the member claims to
  // be.
  while (ReadArchiveMemberStream(&stream, buffer, sizeof buffer) > 0 && ++guard < 4096) {
  }
  SeekArchiveMemberStream(&stream, TellArchiveMemberStream(&stream) / 2, 0);
  ReadArchiveMemberStream(&stream, buffer, 3);
  SeekArchiveMemberStream(&stream, -5, 2);
  ReadArchiveMemberStream(&stream, buffer, sizeof buffer);
  ReadArchiveMemberStream(&stream, buffer, sizeof buffer);
  GetArchiveMemberStreamEof(&stream);
  CloseArchiveMemberStream(&stream);
}

// Member paths are made from the stored names; the walk checks every offset
// itself before it reads the index.
void Walk(ArchiveObject* archive, uint32_t directory, const std::string& prefix, int depth,
          std::vector<std::string>* paths) {
  // Directory entries can point back at their own parent; the depth limit ends such a loop. The
  // path count is tested only on entering a directory, so the list can end somewhat above 256.
  if (depth > WalkDepthLimit || paths->size() > PathLimit) return;
  const uint64_t at = static_cast<uint64_t>(archive->Header.DirectoryTableOffset) + directory;
  if (!InIndex(*archive, at, ArchiveDirectorySize)) return;
  const unsigned char* record = archive->IndexBlock + at;
  const uint32_t count = Read32(record + 8);
  const uint64_t first = static_cast<uint64_t>(archive->Header.FileTableOffset) + Read32(record + 12);
  for (uint32_t i = 0; i < count && i < EntriesPerDirectory; ++i) {
    const uint64_t entryAt = first + static_cast<uint64_t>(i) * archive->EntrySize;
    // Later entries lie no lower, so the walk of this directory stops, while a bad name below
    // skips just its own entry.
    if (!InIndex(*archive, entryAt, archive->EntrySize)) return;
    const unsigned char* entry = archive->IndexBlock + entryAt;
    const uint32_t nameAt = Read32(entry);
    if (!InIndex(*archive, nameAt, 4)) continue;
    const uint32_t units = archive->IndexBlock[nameAt] | archive->IndexBlock[nameAt + 1] << 8;
    if (units > 64 || !InIndex(*archive, static_cast<uint64_t>(nameAt) + 4, units * 4u)) continue;
    const char* name = reinterpret_cast<const char*>(archive->IndexBlock + nameAt + 4);
    // Names are stored in units of four bytes after a four-byte head: 3 units give at most 12
    // characters, fewer if a zero comes first.
    const std::string path = prefix + std::string(name, strnlen(name, units * 4u));
    if (Read32(entry + 4) & ArchiveAttributeDirectory) {
      Walk(archive, Read32(entry + 32), path + "\\", depth + 1, paths);
    } else {
      paths->push_back(path);
    }
  }
}

}  // namespace

std::vector<std::string> ExploreArchive(ArchiveObject* archive) {
  std::vector<std::string> paths;
  Walk(archive, 0, "", 0, &paths);
  // Tried even when the walk finds nothing.
  for (const char* fixed : {"A.BIN", "DIR\\B.BIN", "DIR\\NOPE\\B.BIN", "\\DIR\\SUB\\C.BIN"}) {
    paths.push_back(fixed);
  }
  for (const std::string& path : paths) ReadMember(archive, path);
  ArchiveSearchKey key;
  ChangeArchiveDirectory(archive, "DIR\\SUB", 1, &key);
  ChangeArchiveDirectory(archive, "..", 1, nullptr);
  return paths;
}

void FuzzDecoder(const uint8_t* data, size_t size) {
  PackedDataHeader header;
  // The unpacked size comes from the input and sets the allocation below, hence the cap of 1 MiB.
  if (ReadPackedDataHeader(data, size, &header) != 0 || header.UnpackedSize > DecodeLimit) return;
  // Left uninitialised: the decoder must write every byte it reports.
  std::unique_ptr<uint8_t[]> out(new uint8_t[header.UnpackedSize + 1]);
  DecompressArchiveData(data, size, out.get(), header.UnpackedSize);
}
