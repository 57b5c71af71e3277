// Writes the seed corpus of the MP3 fuzz target, made by hand (the fuzz
// build has no encoder): runs of silent frames of each layer and version,
// an Info frame first, ID3v2 tags of versions 3 and 4 (with the footer),
// an ID3v1 tail, and bytes between frames. Usage: mp3_fuzz_seeds <folder>
#include <cstring>

#include "tests/fuzz/SeedFiles.h"

namespace {

// `count` frames of `length` bytes after the header, all zero.
std::vector<uint8_t> Frames(std::vector<uint8_t> header, int length, int count) {
  std::vector<uint8_t> out;
  for (int i = 0; i < count; i++) {
    out.insert(out.end(), header.begin(), header.end());
    out.resize(out.size() + static_cast<size_t>(length) - header.size(), 0);
  }
  return out;
}

std::vector<uint8_t> Id3v2(int version, int body, bool footer) {
  std::vector<uint8_t> tag = {'I', 'D', '3', static_cast<uint8_t>(version), 0, static_cast<uint8_t>(footer ? 0x10 : 0),
                              0, 0, static_cast<uint8_t>(body >> 7), static_cast<uint8_t>(body & 0x7F)};
  tag.resize(tag.size() + static_cast<size_t>(body), 0);
  if (footer) tag.insert(tag.end(), {'3', 'D', 'I', 4, 0, 0x10, 0, 0, tag[8], tag[9]});
  return tag;
}

std::vector<uint8_t> Join(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string folder = argv[1];
  const std::vector<uint8_t> mpeg1 = Frames({0xFF, 0xFB, 0x90, 0x64}, 417, 6);  // Layer III 128 kbit/s 44.1 kHz
  const std::vector<uint8_t> mpeg2 = Frames({0xFF, 0xF3, 0x80, 0xC4}, 208, 6);  // 64 kbit/s 22.05 kHz mono
  SaveSeed(folder, "mpeg1", ScriptedSeed(mpeg1));
  SaveSeed(folder, "mpeg2", ScriptedSeed(mpeg2));
  SaveSeed(folder, "layer1", ScriptedSeed(Frames({0xFF, 0xFF, 0x12, 0x00}, 36, 8)));
  SaveSeed(folder, "layer2", ScriptedSeed(Frames({0xFF, 0xFD, 0x94, 0x00}, 480, 4)));
  std::vector<uint8_t> info = mpeg1;
  std::memcpy(info.data() + 36, "Info", 4);
  SaveSeed(folder, "info", ScriptedSeed(info));
  std::vector<uint8_t> tail = {'T', 'A', 'G'};
  tail.resize(128, ' ');
  SaveSeed(folder, "tags4", ScriptedSeed(Join({Id3v2(4, 200, true), mpeg1, tail})));
  SaveSeed(folder, "tags3", ScriptedSeed(Join({Id3v2(3, 50, false), mpeg2})));
  SaveSeed(folder, "garbage",
           ScriptedSeed(Join({mpeg2, std::vector<uint8_t>(23, 0x11), mpeg2, std::vector<uint8_t>{0xFF, 0x00, 0x12}, mpeg1})));
  return 0;
}
