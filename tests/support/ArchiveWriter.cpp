/*
 * Builds an archive image in memory from a tree of directories and files, and can write it to
 * disk. Adding a path splits it into names, folds them to upper case and walks or extends the tree
 * from node 0, the root. Nothing is compressed or placed until Build, which fixes the directory
 * order first, because file entries and parent links refer to directory records by offset. It then
 * joins header, file data, names, file table and directory table. Packed files go through an LZ
 * encoder that finds earlier matches with hash chains.
 */
#include "support/ArchiveWriter.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace archive_writer {
namespace {

constexpr size_t MinMatch = 4;
// The length less 4 is stored in 13 bits, 5 in the command and 8 in an extra byte: 31 + 255 * 32 +
// 4 = 8195.
constexpr size_t MaxMatch = 8195;
// The distance less one has to fit in three bytes.
constexpr size_t MaxDistance = size_t{1} << 24;
// Limits how many earlier positions are compared at each step, so repetitive data doesn't make the
// search slow.
constexpr int ChainDepth = 48;

// The ranges of the first byte of a two-byte Shift-JIS character.
bool IsLead(unsigned char byte) { return (byte >= 0x81 && byte <= 0x9F) || (byte >= 0xE0 && byte <= 0xFC); }

void PutLe16(Bytes& out, uint32_t value) {
  out.push_back(static_cast<uint8_t>(value));
  out.push_back(static_cast<uint8_t>(value >> 8));
}

void PutLe32(Bytes& out, uint32_t value) {
  PutLe16(out, value & 0xFFFF);
  PutLe16(out, value >> 16);
}

// Empty parts are dropped, so "a//b/" gives a and b. A two-byte character is taken whole, because
// its second byte can be 0x5C, the backslash, and would otherwise split the name.
std::vector<std::string> SplitPath(const std::string& path) {
  std::vector<std::string> parts;
  std::string current;
  for (size_t i = 0; i < path.size(); ++i) {
    const auto byte = static_cast<unsigned char>(path[i]);
    if (IsLead(byte) && i + 1 < path.size()) {
      current += path.substr(i, 2);
      ++i;
    } else if (byte == '\\' || byte == '/') {
      if (!current.empty()) parts.push_back(current);
      current.clear();
    } else {
      current += path[i];
    }
  }
  if (!current.empty()) parts.push_back(current);
  return parts;
}

// Writes literals as they are and matches as an escape byte, a command and optional length and
// distance bytes. The input is held by reference and must outlive the encoder.
class LzEncoder {
 public:
  LzEncoder(const Bytes& data, const LzOptions& options) : data_(data), options_(options) {
    // A negative option picks the rarest byte as the escape, since each literal equal to it costs
    // two bytes.
    escape_ = options.EscapeByte >= 0 ? static_cast<uint8_t>(options.EscapeByte) : LeastFrequent();
  }

  Bytes Encode() {
    out_.clear();
    PutLe32(out_, static_cast<uint32_t>(data_.size()));
    PutLe32(out_, 0);  // packed size, filled at the end
    out_.push_back(escape_);
    // `head_` has the newest position for each 16-bit hash and `previous_` links each position to
    // the one before it with the same hash; -1 ends a chain.
    head_.assign(1 << 16, -1);
    previous_.assign(data_.size(), -1);
    size_t i = 0;
    while (i < data_.size()) {
      size_t length = 0;
      size_t distance = 0;
      if (options_.UseMatches) FindMatch(i, &length, &distance);
      if (length >= MinMatch) {
        EmitMatch(length, distance);
        // Positions are entered only after the search, so none finds itself at distance 0. Those
        // inside a match are entered too, so that later matches can start there.
        for (size_t k = 0; k < length; ++k) Insert(i + k);
        i += length;
      } else {
        EmitLiteral(data_[i]);
        Insert(i);
        ++i;
      }
    }
    // The stored size includes the 9 header bytes: two sizes and the escape byte.
    const auto packed = static_cast<uint32_t>(out_.size());
    for (int k = 0; k < 4; ++k) out_[4 + k] = static_cast<uint8_t>(packed >> (8 * k));
    return out_;
  }

 private:
  uint8_t LeastFrequent() const {
    std::array<size_t, 256> counts{};
    for (uint8_t byte : data_) ++counts[byte];
    // The first minimum wins, so ties go to the lowest byte value, and empty input gives 0.
    return static_cast<uint8_t>(std::min_element(counts.begin(), counts.end()) - counts.begin());
  }

  // Reads four bytes, so callers check that i + 4 is within the data. The top 16 bits of the
  // product index `head_`.
  uint32_t Hash(size_t i) const {
    const uint32_t value = data_[i] | data_[i + 1] << 8 | data_[i + 2] << 16 | data_[i + 3] << 24;
    return (value * 2654435761u) >> 16;
  }

  void Insert(size_t i) {
    if (i + MinMatch > data_.size()) return;
    const uint32_t h = Hash(i);
    previous_[i] = head_[h];
    head_[h] = static_cast<long>(i);
  }

  // The distance may be shorter than the match, which then runs into its own output: in eight
  // equal bytes, position 1 matches at distance 1 for 7 bytes. A decoder must copy such a match
  // forwards, byte by byte.
  size_t MatchLength(size_t i, size_t distance) const {
    const size_t limit = std::min(MaxMatch, data_.size() - i);
    size_t n = 0;
    while (n < limit && data_[i + n] == data_[i + n - distance]) ++n;
    return n;
  }

  void FindMatch(size_t i, size_t* bestLength, size_t* bestDistance) const {
    *bestLength = 0;
    if (i + MinMatch > data_.size()) return;
    long candidate = head_[Hash(i)];
    for (int depth = 0; candidate >= 0 && depth < ChainDepth; ++depth) {
      const size_t distance = i - static_cast<size_t>(candidate);
      // The chain runs from newest to oldest, so all later candidates are even farther away.
      if (distance > MaxDistance) break;
      const size_t length = MatchLength(i, distance);
      // Only a longer match replaces the best one, so among equal lengths the nearest stays, which
      // may need fewer distance bytes.
      if (length > *bestLength) {
        *bestLength = length;
        *bestDistance = distance;
      }
      candidate = previous_[static_cast<size_t>(candidate)];
    }
    // The repeated distance costs no distance bytes: take it when it is as long.
    if (options_.UseRepeatDistance && lastDistance_ > 0 && lastDistance_ + 1 <= i) {
      const size_t length = MatchLength(i, lastDistance_ + 1);
      if (length >= MinMatch && length >= *bestLength) {
        *bestLength = length;
        *bestDistance = lastDistance_ + 1;
      }
    }
  }

  void EmitLiteral(uint8_t byte) {
    out_.push_back(byte);
    // An escape byte followed by itself stands for one literal, so a command must never be stored
    // with that value.
    if (byte == escape_) out_.push_back(escape_);
  }

  // For length 40 and distance 300, extra is 36: its low five bits give 4 << 3 = 32, the flag for
  // a further length byte adds 4 and the two-byte distance adds 1, so the command is 37. After it
  // come 36 >> 5 = 1 and then 299 as 2B 01.
  void EmitMatch(size_t length, size_t distance) {
    const size_t extra = length - MinMatch;
    unsigned command = static_cast<unsigned>((extra & 31) << 3);
    if (extra > 31) command |= 4;
    unsigned type = 3;
    const size_t field = distance - 1;
    // Code 255 cannot be stored (it would be stored as 256).
    if (!(options_.UseRepeatDistance && distance == lastDistance_ + 1 && lastDistance_ > 0) ||
        (command | 3) == 255) {
      // The type is the number of distance bytes less one.
      type = field < 0x100 ? 0 : field < 0x10000 ? 1 : 2;
    }
    command |= type;
    out_.push_back(escape_);
    // Commands from the escape value up move by one, which leaves the doubled escape free for
    // literals: with escape 0x10, command 0x10 is stored as 0x11.
    out_.push_back(static_cast<uint8_t>(command >= escape_ ? command + 1 : command));
    if (extra > 31) out_.push_back(static_cast<uint8_t>(extra >> 5));
    if (type != 3) {
      for (unsigned k = 0; k <= type; ++k) out_.push_back(static_cast<uint8_t>(field >> (8 * k)));
    }
    lastDistance_ = distance;
  }

  const Bytes& data_;
  LzOptions options_;
  uint8_t escape_;
  Bytes out_;
  std::vector<long> head_;
  std::vector<long> previous_;
  size_t lastDistance_ = 0;
};

}  // namespace

Bytes CompressLz(const Bytes& data, const LzOptions& options) {
  return LzEncoder(data, options).Encode();
}

// Only ASCII letters change. Two-byte characters are copied whole, because their second byte can
// fall in the range of a to z.
std::string LookupForm(const std::string& name) {
  std::string out;
  for (size_t i = 0; i < name.size(); ++i) {
    const auto byte = static_cast<unsigned char>(name[i]);
    if (IsLead(byte) && i + 1 < name.size()) {
      out += name.substr(i, 2);
      ++i;
    } else {
      out += static_cast<char>(byte >= 'a' && byte <= 'z' ? byte - 'a' + 'A' : byte);
    }
  }
  return out;
}

// Flipping all bits twice gives the original back, so the same call also undoes it.
Bytes Inverted(Bytes bytes) {
  for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(~byte);
  return bytes;
}

// The caller makes sure that four bytes exist from `at`; nothing is checked here.
uint32_t ReadLe32(const Bytes& bytes, size_t at) {
  return bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | static_cast<uint32_t>(bytes[at + 3]) << 24;
}

void WriteLe32(Bytes& bytes, size_t at, uint32_t value) {
  for (int k = 0; k < 4; ++k) bytes[at + k] = static_cast<uint8_t>(value >> (8 * k));
}

size_t ArchiveWriter::FindOrAddChild(size_t parent, const std::string& name, bool directory) {
  const std::string key = LookupForm(name);
  for (size_t child : nodes_[parent].Children) {
    // Names are compared in their folded form and together with the kind, so "Data" and "DATA" are
    // one directory, while a file of that name is a separate node.
    if (nodes_[child].Name == key && nodes_[child].Directory == directory) return child;
  }
  Node node;
  node.Name = key;
  node.Directory = directory;
  nodes_.push_back(node);
  nodes_[parent].Children.push_back(nodes_.size() - 1);
  // Nodes are referred to by index, because growing `nodes_` may move them all.
  return nodes_.size() - 1;
}

void ArchiveWriter::AddDirectory(const std::string& path) {
  size_t at = 0;
  for (const std::string& part : SplitPath(path)) at = FindOrAddChild(at, part, true);
}

void ArchiveWriter::AddFile(const std::string& path, const Bytes& data, Storage storage,
                            const LzOptions& options) {
  // The path needs at least one name, since the last part is taken as the file. Missing
  // directories are added on the way, and adding the same path again replaces the contents.
  std::vector<std::string> parts = SplitPath(path);
  const std::string name = parts.back();
  parts.pop_back();
  size_t at = 0;
  for (const std::string& part : parts) at = FindOrAddChild(at, part, true);
  const size_t file = FindOrAddChild(at, name, false);
  nodes_[file].Data = data;
  // Entries below version 2 have no field for a packed size, so their files are always stored
  // plain.
  nodes_[file].How = version_ >= 2 ? storage : Storage::Stored;
  nodes_[file].Options = options;
}

Bytes ArchiveWriter::Build(bool inverted) const {
  const size_t entrySize = version_ >= 2 ? 44 : 40;
  // Directories in breadth-first order, the root first; each directory's
  // entries lie together in the file table.
  std::vector<size_t> directories{0};
  std::vector<size_t> directoryOf(nodes_.size(), 0);  // record offset of a directory node
  std::vector<size_t> parentRecord(nodes_.size(), 0xFFFFFFFF);
  // Loops by index because the list grows on the way. A directory's record offset is known before
  // its children are reached, so they can take it as their parent.
  for (size_t k = 0; k < directories.size(); ++k) {
    directoryOf[directories[k]] = k * 16;
    for (size_t child : nodes_[directories[k]].Children) {
      if (nodes_[child].Directory) {
        directories.push_back(child);
        parentRecord[child] = k * 16;
      }
    }
  }

  Bytes names;
  std::vector<uint32_t> nameOffset(nodes_.size(), 0);
  // The root has no name, so the names start with node 1.
  for (size_t n = 1; n < nodes_.size(); ++n) {
    nameOffset[n] = static_cast<uint32_t>(names.size());
    const std::string& name = nodes_[n].Name;
    // One unit is 4 bytes, and the extra one guarantees a closing zero: "ABC" takes 1 unit, a
    // four-letter name 2. The sum of the bytes is kept in 16 bits, 198 for "ABC".
    const size_t units = name.size() / 4 + 1;
    uint16_t parity = 0;
    for (unsigned char byte : name) parity = static_cast<uint16_t>(parity + byte);
    PutLe16(names, static_cast<uint32_t>(units));
    PutLe16(names, parity);
    Bytes padded(units * 4, 0);
    std::copy(name.begin(), name.end(), padded.begin());
    names.insert(names.end(), padded.begin(), padded.end());
  }

  Bytes dataArea;
  Bytes files;
  Bytes directoryTable;
  for (size_t d : directories) {
    const Node& dir = nodes_[d];
    PutLe32(directoryTable, 0);
    PutLe32(directoryTable, static_cast<uint32_t>(parentRecord[d]));
    PutLe32(directoryTable, static_cast<uint32_t>(dir.Children.size()));
    // The directory's entries are appended right after this, so the current size of the table is
    // the offset of its first entry.
    PutLe32(directoryTable, static_cast<uint32_t>(files.size()));
    for (size_t child : dir.Children) {
      const Node& node = nodes_[child];
      uint32_t dataOffset;
      // 0xFFFFFFFF marks an entry that is not packed.
      uint32_t packedSize = 0xFFFFFFFF;
      if (node.Directory) {
        // For a directory the data offset points to its record in the directory table; for a file
        // it counts from the start of the data area.
        dataOffset = static_cast<uint32_t>(directoryOf[child]);
      } else {
        dataOffset = static_cast<uint32_t>(dataArea.size());
        if (node.How == Storage::Packed) {
          const Bytes packed = CompressLz(node.Data, node.Options);
          packedSize = static_cast<uint32_t>(packed.size());
          dataArea.insert(dataArea.end(), packed.begin(), packed.end());
        } else {
          dataArea.insert(dataArea.end(), node.Data.begin(), node.Data.end());
        }
      }
      const size_t start = files.size();
      files.resize(start + entrySize, 0);
      WriteLe32(files, start, nameOffset[child]);
      // The Windows attribute values for a directory and for an archive file. Bytes 8 to 31 of the
      // entry stay zero.
      WriteLe32(files, start + 4, node.Directory ? 0x10 : 0x20);
      WriteLe32(files, start + 32, dataOffset);
      WriteLe32(files, start + 36, node.Directory ? 0 : static_cast<uint32_t>(node.Data.size()));
      if (entrySize == 44) WriteLe32(files, start + 40, node.Directory ? 0xFFFFFFFF : packedSize);
    }
  }
  // Directory records were written in breadth-first order, matching directoryOf.

  Bytes index = names;
  // Both table offsets count from the start of the index, where the names lie, and not from the
  // start of the archive.
  const auto fileTable = static_cast<uint32_t>(index.size());
  index.insert(index.end(), files.begin(), files.end());
  const auto directoryTableOffset = static_cast<uint32_t>(index.size());
  index.insert(index.end(), directoryTable.begin(), directoryTable.end());

  Bytes archive;
  archive.push_back('Z');
  archive.push_back('K');
  PutLe16(archive, static_cast<uint32_t>(version_));
  PutLe32(archive, static_cast<uint32_t>(index.size()));
  // The header is 24 bytes: two letters, a 16-bit version and five 32-bit fields. The data follows
  // it directly, and the index comes after the data.
  PutLe32(archive, 24);
  PutLe32(archive, static_cast<uint32_t>(24 + dataArea.size()));
  PutLe32(archive, fileTable);
  PutLe32(archive, directoryTableOffset);
  archive.insert(archive.end(), dataArea.begin(), dataArea.end());
  archive.insert(archive.end(), index.begin(), index.end());
  // The inversion covers the whole image, header included.
  return inverted ? Inverted(archive) : archive;
}

bool ArchiveWriter::WriteTo(const std::string& posixPath) const {
  const Bytes bytes = Build(true);
  std::FILE* file = std::fopen(posixPath.c_str(), "wb");
  if (file == nullptr) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // fclose comes first in the condition, so the file is closed after a short write too, and an
  // error while flushing also counts as a failure.
  return std::fclose(file) == 0 && written;
}

}  // namespace archive_writer
