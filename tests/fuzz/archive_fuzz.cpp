// libFuzzer target: an archive file from outside. Opens it as an archive,
// walks its directory tree and reads every member it finds (plain reads,
// seeks, reads across the end), then opens it once more through the
// archive-aware file access; the same bytes also go to the LZ decoder as
// packed data. Nothing here may crash, hang or read outside a buffer.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/ArchiveDecompress.h"
#include "core/ArchiveFileAccess.h"
#include "core/ArchiveFormat.h"
#include "core/FileAccess.h"

namespace {

constexpr const char* ArchiveName = "FUZZ.ZKA";
constexpr int WalkDepthLimit = 4;
constexpr uint32_t EntriesPerDirectory = 32;
constexpr size_t DecodeLimit = 1 << 20;

char WorkFolder[] = "/tmp/zk_archive_fuzz_XXXXXX";

void RemoveWorkFolder() {
  std::remove((std::string(WorkFolder) + "/" + ArchiveName).c_str());
  rmdir(WorkFolder);
}

uint32_t Read32(const unsigned char* bytes) {
  return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

bool InIndex(const ArchiveObject& archive, uint64_t offset, uint64_t bytes) {
  return offset + bytes <= archive.Header.IndexSize;
}

void ReadMember(ArchiveObject* archive, const std::string& path) {
  ArchiveMemberStream stream;
  if (OpenArchiveMemberStream(&stream, archive, path.c_str()) != 0) return;
  unsigned char buffer[257];
  int guard = 0;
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

// Member paths are made from the stored names; the harness checks every
// offset itself before it reads the index.
void Walk(ArchiveObject* archive, uint32_t directory, const std::string& prefix, int depth,
          std::vector<std::string>* paths) {
  if (depth > WalkDepthLimit || paths->size() > 256) return;
  const uint64_t at = static_cast<uint64_t>(archive->Header.DirectoryTableOffset) + directory;
  if (!InIndex(*archive, at, ArchiveDirectorySize)) return;
  const unsigned char* record = archive->IndexBlock + at;
  const uint32_t count = Read32(record + 8);
  const uint64_t first = static_cast<uint64_t>(archive->Header.FileTableOffset) + Read32(record + 12);
  for (uint32_t i = 0; i < count && i < EntriesPerDirectory; ++i) {
    const uint64_t entryAt = first + static_cast<uint64_t>(i) * archive->EntrySize;
    if (!InIndex(*archive, entryAt, archive->EntrySize)) return;
    const unsigned char* entry = archive->IndexBlock + entryAt;
    const uint32_t nameAt = Read32(entry);
    if (!InIndex(*archive, nameAt, 4)) continue;
    const uint32_t units = archive->IndexBlock[nameAt] | archive->IndexBlock[nameAt + 1] << 8;
    if (units > 64 || !InIndex(*archive, static_cast<uint64_t>(nameAt) + 4, units * 4u)) continue;
    const char* name = reinterpret_cast<const char*>(archive->IndexBlock + nameAt + 4);
    const std::string path = prefix + std::string(name, strnlen(name, units * 4u));
    if (Read32(entry + 4) & ArchiveAttributeDirectory) {
      Walk(archive, Read32(entry + 32), path + "\\", depth + 1, paths);
    } else {
      paths->push_back(path);
    }
  }
}

void FuzzDecoder(const uint8_t* data, size_t size) {
  PackedDataHeader header;
  if (ReadPackedDataHeader(data, size, &header) != 0 || header.UnpackedSize > DecodeLimit) return;
  std::vector<uint8_t> out(header.UnpackedSize);
  DecompressArchiveData(data, size, out.data(), out.size());
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Every run works in a folder of its own.
  if (mkdtemp(WorkFolder) == nullptr || chdir(WorkFolder) != 0) std::abort();
  std::atexit(RemoveWorkFolder);
  InitArchiveLayer();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzDecoder(data, size);

  std::FILE* file = std::fopen(ArchiveName, "wb");
  if (file == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
  std::fclose(file);

  ArchiveObject archive;
  ClearArchiveObject(&archive);
  if (OpenArchiveObject(&archive, ArchiveName) == 0) {
    std::vector<std::string> paths;
    Walk(&archive, 0, "", 0, &paths);
    for (const char* fixed : {"A.BIN", "DIR\\B.BIN", "DIR\\NOPE\\B.BIN", "\\DIR\\SUB\\C.BIN"}) {
      paths.push_back(fixed);
    }
    for (const std::string& path : paths) ReadMember(&archive, path);
    ArchiveSearchKey key;
    ChangeArchiveDirectory(&archive, "DIR\\SUB", 1, &key);
    ChangeArchiveDirectory(&archive, "..", 1, nullptr);
    CloseArchiveObject(&archive);

    // The same archive through the file-access layer ("fuzz\..." is below it).
    for (const std::string& path : paths) {
      const intptr_t handle = ArchiveAwareFileAccessSet.Open(("fuzz\\" + path).c_str(), 0, 1);
      if (handle == 0) continue;
      unsigned char buffer[64];
      ArchiveAwareFileAccessSet.Read(buffer, 4, 16, handle);
      ArchiveAwareFileAccessSet.Seek(handle, 0, 2);
      ArchiveAwareFileAccessSet.Read(buffer, 1, 1, handle);
      ArchiveAwareFileAccessSet.Close(handle);
      break;
    }
    // The next input is written over this file: nothing may stay open on it.
    EndArchiveLayer();
    InitArchiveLayer();
  }
  return 0;
}
