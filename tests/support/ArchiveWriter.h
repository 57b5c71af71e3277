// Test-side writer of archive files ("ZKA"): builds the directory tree, the
// name table in lookup form, stored or LZ-packed members and the inverted
// file, so fixtures are made at test time. Written from the format alone,
// independently of the reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace archive_writer {

using Bytes = std::vector<uint8_t>;

struct LzOptions {
  bool UseMatches = true;
  bool UseRepeatDistance = true;  // distance code 3: the previous distance plus one
  int EscapeByte = -1;            // -1: the least frequent byte of the data
};

// Packed data: the 9-byte header (unpacked size, packed size, escape) and
// the code.
Bytes CompressLz(const Bytes& data, const LzOptions& options = {});

// Header fields in file order, for tests that damage an archive.
constexpr size_t HeaderIndexSizeAt = 4;
constexpr size_t HeaderDataAreaAt = 8;
constexpr size_t HeaderIndexOffsetAt = 12;
constexpr size_t HeaderFileTableAt = 16;
constexpr size_t HeaderDirectoryTableAt = 20;

enum class Storage { Stored, Packed };

class ArchiveWriter {
 public:
  explicit ArchiveWriter(int version = 2) : version_(version) {}

  // Paths use "\" or "/"; folders on the way are made. Names are stored in
  // lookup form (a-z upper-cased, two-byte characters unchanged).
  void AddDirectory(const std::string& path);
  void AddFile(const std::string& path, const Bytes& data, Storage storage = Storage::Packed,
               const LzOptions& options = {});

  // The archive's bytes; inverted as stored unless asked otherwise.
  Bytes Build(bool inverted = true) const;
  // Writes the inverted archive to a POSIX path; false when it fails.
  bool WriteTo(const std::string& posixPath) const;

 private:
  struct Node {
    std::string Name;  // lookup form
    bool Directory = false;
    Bytes Data;
    Storage How = Storage::Stored;
    LzOptions Options;
    std::vector<size_t> Children;
  };
  size_t FindOrAddChild(size_t parent, const std::string& name, bool directory);

  int version_;
  std::vector<Node> nodes_{Node{"", true, {}, Storage::Stored, {}, {}}};
};

Bytes Inverted(Bytes bytes);
uint32_t ReadLe32(const Bytes& bytes, size_t at);
void WriteLe32(Bytes& bytes, size_t at, uint32_t value);
std::string LookupForm(const std::string& name);

}  // namespace archive_writer
