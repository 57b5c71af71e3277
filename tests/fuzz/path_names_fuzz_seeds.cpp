// Writes the seed corpus of the path and name mapping target: the names the
// game and its data use (relative, absolute, with "." and "..", either
// separator, Shift-JIS with a trail byte that is '\', another drive, a
// trailing separator, different case than on disk). Usage:
// path_names_fuzz_seeds <folder>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/SeedFiles.h"

namespace {

std::vector<uint8_t> Name(const std::string& text) { return {text.begin(), text.end()}; }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string folder = argv[1];
  SaveSeed(folder, "relative", Name("pirudata\\title.bmp"));
  SaveSeed(folder, "other_case", Name("PIRUDATA\\TITLE.BMP"));
  SaveSeed(folder, "parent", Name("..\\data\\x.bmp"));
  SaveSeed(folder, "dots", Name("c:/a/./b/../PiruData/"));
  SaveSeed(folder, "absolute", Name("C:\\tmp\\wincount.kvb"));
  SaveSeed(folder, "other_drive", Name("D:x.bmp"));
  SaveSeed(folder, "drive_relative", Name("C:pirudata"));
  SaveSeed(folder, "sjis", Name("\x89\xe6\x91\x9c\\\x95\x5c.png"));  // 画像\表.png
  SaveSeed(folder, "sjis_bad", Name("\x82\xff\\a"));
  SaveSeed(folder, "root_climb", Name("\\..\\..\\"));
  return 0;
}
