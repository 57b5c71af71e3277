// Writes the seed corpus of the glyph-code split target: texts the game
// draws (ASCII, Shift-JIS with full- and half-width characters, a lead byte
// at the end, a trail byte that is '\') in both two-byte modes and a few
// capacities. Usage: glyph_codes_fuzz_seeds <folder>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/SeedFiles.h"

namespace {

// The flags byte: bit 0 the high-bit mode, the rest the capacity choice.
std::vector<uint8_t> Seed(uint8_t flags, const std::string& text) {
  std::vector<uint8_t> bytes{flags};
  bytes.insert(bytes.end(), text.begin(), text.end());
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string folder = argv[1];
  SaveSeed(folder, "ascii", Seed(0xFE, "Player wins: 12"));
  // "あなたの勝ち" and "ｶﾀｶﾅ" (half-width, one byte each).
  SaveSeed(folder, "sjis", Seed(0xFE, "\x82\xa0\x82\xc8\x82\xbd\x82\xcc\x8f\x9f\x82\xbf"));
  SaveSeed(folder, "halfwidth", Seed(0x40, "\xb6\xc0\xb6\xc5 ok"));
  SaveSeed(folder, "trail_backslash", Seed(0xFE, "\x95\x5c\x8e\xa6"));  // 表示
  SaveSeed(folder, "lead_at_end", Seed(0xFE, "abc\x82"));
  SaveSeed(folder, "capacity_cut", Seed(0x04, "\x82\xa0\x82\xa2\x82\xa4\x82\xa6"));
  SaveSeed(folder, "high_bit_mode", Seed(0xFF, "\xb0\xa1\xb0\xa2 A"));  // two Hangul
  return 0;
}
