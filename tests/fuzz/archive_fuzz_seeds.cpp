// Writes the seed corpus of the archive fuzz target: small archives of every
// version made by the test-side writer, with stored, packed, nested and
// Shift-JIS members. Usage: archive_fuzz_seeds <folder>
#include <cstdio>
#include <random>
#include <string>

#include "support/ArchiveWriter.h"

using archive_writer::ArchiveWriter;
using archive_writer::Bytes;
using archive_writer::LzOptions;
using archive_writer::Storage;

namespace {

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes Pattern(size_t n, uint32_t seed) {
  std::mt19937 random(seed);
  Bytes out;
  while (out.size() < n) {
    if (out.size() > 8 && random() % 3 == 0) {
      const size_t distance = 1 + random() % out.size();
      for (int k = 0; k < 6; ++k) out.push_back(out[out.size() - distance]);
    } else {
      out.push_back(static_cast<uint8_t>(random() % 7 == 0 ? 0xFF : random()));
    }
  }
  out.resize(n);
  return out;
}

bool Save(const std::string& folder, const std::string& name, const ArchiveWriter& writer) {
  return writer.WriteTo(folder + "/" + name);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <folder>\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  bool ok = true;
  for (int version : {0, 1, 2}) {
    ArchiveWriter writer(version);
    writer.AddFile("a.bin", Text("plain member of the root"), Storage::Stored);
    writer.AddFile("dir\\b.bin", Pattern(300, 1), Storage::Packed);
    writer.AddFile("dir\\sub\\c.bin", Pattern(200, 2), Storage::Packed);
    writer.AddDirectory("dir\\empty");
    ok &= Save(folder, "tree-v" + std::to_string(version) + ".zka", writer);
  }
  {
    ArchiveWriter writer;
    LzOptions noRepeat;
    noRepeat.UseRepeatDistance = false;
    LzOptions escapeZero;
    escapeZero.EscapeByte = 0;
    writer.AddFile("a.bin", Bytes(900, 0xFF), Storage::Packed, escapeZero);
    writer.AddFile("dir\\b.bin", Pattern(600, 3), Storage::Packed, noRepeat);
    // Shift-JIS names whose second bytes are 0x5C (written as bytes: this
    // build's literals are UTF-8).
    writer.AddFile("\x95\x5C\x8E\xA6\\\x83\x5C\x83\x74\x83\x67.bin", Text("shift-jis names"),
                   Storage::Stored);
    ok &= Save(folder, "options.zka", writer);
  }
  {
    ArchiveWriter writer;
    writer.AddFile("dir\\nope", Text("a file named like a folder"), Storage::Stored);
    writer.AddFile("dir\\b.bin", Text(""), Storage::Packed);
    ok &= Save(folder, "edges.zka", writer);
  }
  // Raw packed data for the decoder alone.
  {
    const Bytes packed = archive_writer::CompressLz(Pattern(1000, 4));
    std::FILE* file = std::fopen((folder + "/packed.bin").c_str(), "wb");
    ok &= file != nullptr && std::fwrite(packed.data(), 1, packed.size(), file) == packed.size();
    if (file != nullptr) ok &= std::fclose(file) == 0;
  }
  return ok ? 0 : 1;
}
