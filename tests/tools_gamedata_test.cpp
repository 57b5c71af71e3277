// The generator of the game's data folder: BMP headers and sizes, artwork
// clear of each picture's transparent colour, the marks' margins and
// centres, the tune read back by the sequencer's reader, and the same bytes
// on every run.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "GameData.h"
#include "GameDataColours.h"
#include "host/HostMidiFile.h"

namespace {

using gamedata::Rgb;

uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
uint16_t Le16(const std::vector<uint8_t>& b, size_t at) { return b[at] | b[at + 1] << 8; }

// Reads the pixel (x, y), y from the top, of a 24-bit bottom-up BMP.
Rgb PixelAt(const std::vector<uint8_t>& bmp, int x, int y) {
  const int width = static_cast<int>(Le32(bmp, 18)), height = static_cast<int>(Le32(bmp, 22));
  const size_t row = (width * 3 + 3) & ~3;
  const size_t at = 54 + row * (height - 1 - y) + 3 * x;
  return {bmp[at + 2], bmp[at + 1], bmp[at]};
}

bool Same(Rgb a, Rgb b) { return a.R == b.R && a.G == b.G && a.B == b.B; }

// True when a 5:6:5 conversion could turn the pixel into the key.
bool NearKey(Rgb p, Rgb key) {
  auto near5 = [](int v, int k) { return (v >> 3) == (k >> 3); };
  auto near6 = [](int v, int k) { return (v >> 2) == (k >> 2); };
  return near5(p.R, key.R) && near6(p.G, key.G) && near5(p.B, key.B);
}

std::map<std::string, std::vector<uint8_t>> Generate() {
  std::vector<gamedata::DataFile> files;
  EXPECT_TRUE(gamedata::MakeGameData(&files));
  std::map<std::string, std::vector<uint8_t>> byName;
  for (auto& f : files) byName[f.Name] = f.Bytes;
  return byName;
}

TEST(GameData, PicturesHaveTheirSizesAndKeepClearOfTheirKeys) {
  const auto files = Generate();
  struct Case {
    const char* Name;
    int Width, Height;
    bool Keyed;
    Rgb Key;
  };
  const Case cases[] = {
      {"hantoumei.bmp", 40, 8, true, gamedata::KeyWhite}, {"board.bmp", 198, 198, true, gamedata::KeyBlack},
      {"piruka.bmp", 132, 66, true, gamedata::KeyBlack},  {"title.bmp", 640, 480, false, {}},
      {"select.bmp", 63, 63, true, gamedata::KeyGreen},   {"select2.bmp", 63, 63, true, gamedata::KeyGreen},
      {"star.bmp", 96, 32, true, gamedata::KeyGreen},     {"item.bmp", 137, 185, true, gamedata::KeyGreen},
  };
  EXPECT_EQ(files.size(), 9u);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ASSERT_EQ(files.count(c.Name), 1u);
    const std::vector<uint8_t>& b = files.at(c.Name);
    ASSERT_GE(b.size(), 54u);
    const uint32_t row = (c.Width * 3 + 3) & ~3;
    EXPECT_EQ(b[0], 'B');
    EXPECT_EQ(b[1], 'M');
    EXPECT_EQ(Le32(b, 2), b.size());
    EXPECT_EQ(Le32(b, 10), 54u);
    EXPECT_EQ(Le32(b, 14), 40u);
    EXPECT_EQ(static_cast<int32_t>(Le32(b, 18)), c.Width);
    EXPECT_EQ(static_cast<int32_t>(Le32(b, 22)), c.Height);  // bottom-up
    EXPECT_EQ(Le16(b, 26), 1);
    EXPECT_EQ(Le16(b, 28), 24);
    EXPECT_EQ(Le32(b, 30), 0u);
    ASSERT_EQ(b.size(), 54u + row * c.Height);
    if (!c.Keyed) continue;
    int keyed = 0, clashing = 0;
    for (int y = 0; y < c.Height; ++y) {
      for (int x = 0; x < c.Width; ++x) {
        const Rgb p = PixelAt(b, x, y);
        if (Same(p, c.Key)) {
          ++keyed;
        } else if (NearKey(p, c.Key)) {
          ++clashing;
        }
      }
    }
    EXPECT_EQ(clashing, 0);
    EXPECT_GT(keyed, 0);
    EXPECT_LT(keyed, c.Width * c.Height);
  }
  // The curtain darkens by half: black and white alternate.
  const auto& tile = files.at("hantoumei.bmp");
  EXPECT_TRUE(Same(PixelAt(tile, 0, 0), gamedata::KeyBlack));
  EXPECT_TRUE(Same(PixelAt(tile, 1, 0), gamedata::KeyWhite));
  EXPECT_TRUE(Same(PixelAt(tile, 39, 6), gamedata::KeyWhite));
}

// Drawn at +2 in a 65-pixel cell, a piece reaches 3 pixels past it: the
// artwork stays inside the 3-pixel margin so no mark covers a grid line.
TEST(GameData, MarksKeepTheirMarginsAndSolidCentres) {
  const auto files = Generate();
  const auto& marks = files.at("piruka.bmp");
  const Rgb centres[2] = {gamedata::MarkOneCentre, gamedata::MarkTwoCentre};
  for (int piece = 0; piece < 2; ++piece) {
    SCOPED_TRACE(piece);
    const int left = piece * gamedata::MarkPiece;
    for (int y = 0; y < gamedata::MarkPiece; ++y) {
      for (int x = 0; x < gamedata::MarkPiece; ++x) {
        const bool inMargin = x < gamedata::MarkMargin || y < gamedata::MarkMargin ||
                              x >= gamedata::MarkPiece - gamedata::MarkMargin ||
                              y >= gamedata::MarkPiece - gamedata::MarkMargin;
        if (inMargin) {
          ASSERT_TRUE(Same(PixelAt(marks, left + x, y), gamedata::KeyBlack)) << x << "," << y;
        }
      }
    }
    const int mid = gamedata::MarkPiece / 2, h = gamedata::MarkCentreHalf;
    for (int y = mid - h; y < mid + h; ++y) {
      for (int x = mid - h; x < mid + h; ++x) ASSERT_TRUE(Same(PixelAt(marks, left + x, y), centres[piece]));
    }
  }
  // The board's lines lie where the cells meet, between the marks' reaches.
  const auto& board = files.at("board.bmp");
  for (int at : {65, 130}) {
    EXPECT_TRUE(Same(PixelAt(board, at, 10), gamedata::GridLine));
    EXPECT_TRUE(Same(PixelAt(board, 10, at), gamedata::GridLine));
  }
  EXPECT_TRUE(Same(PixelAt(board, 64, 10), gamedata::KeyBlack));
  EXPECT_TRUE(Same(PixelAt(board, 67, 10), gamedata::KeyBlack));
}

TEST(GameData, TheTuneReadsBackAsSixteenSecondsOnThreeChannels) {
  const auto files = Generate();
  const auto& music = files.at("music.mid");
  ASSERT_GE(music.size(), 22u);
  EXPECT_EQ(std::string(music.begin(), music.begin() + 4), "MThd");
  EXPECT_EQ(music[9], 0);                                // format 0
  EXPECT_EQ(music[12] << 8 | music[13], 480);            // ticks per quarter
  HostMidiSong song;
  ASSERT_TRUE(HostReadMidiFile(music.data(), music.size(), &song));
  EXPECT_EQ(song.LengthUs, 16000000u);
  std::set<int> channels, programmed;
  uint64_t lastNoteEnd = 0;
  int notes = 0;
  for (const HostMidiEvent& e : song.Events) {
    const int kind = e.Status & 0xF0, channel = e.Status & 0x0F;
    channels.insert(channel);
    if (kind == 0xC0) programmed.insert(channel);
    if (kind == 0x90 && e.Data2 > 0) ++notes;
    if (kind == 0x80 || (kind == 0x90 && e.Data2 == 0)) lastNoteEnd = std::max(lastNoteEnd, e.TimeUs);
  }
  EXPECT_EQ(channels, (std::set<int>{0, 1, 2}));
  EXPECT_EQ(programmed, channels);
  EXPECT_GT(notes, 50);
  // A short release before the end of track on the last bar line.
  EXPECT_LT(lastNoteEnd, song.LengthUs);
  EXPECT_GE(lastNoteEnd, song.LengthUs - 100000);
}

TEST(GameData, EveryRunMakesTheSameBytes) {
  EXPECT_EQ(Generate(), Generate());
}

}  // namespace
