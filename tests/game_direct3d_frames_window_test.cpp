// The game's screens with the Direct3D stand-in switched on draw what they
// draw on the 2D path: the title (a stretched picture and glyphs), a board
// in mid-game (boxes, marks, the hint highlight) and the end's curtain,
// each presented and read back from the frame sink, at 32 and 16 bits.
// The frames are saved as PNG under frames/ of the test's folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "GameFlow.h"
#include "GameScreens.h"
#include "GameState.h"
#include "ZkLib.h"
#include "host/HostDirect3DFake.h"
#include "host/HostDisplay.h"
#include "support/ImageWriters.h"
#include "support/MidGameBoard.h"
#include "support/ScratchFolder.h"

namespace fs = std::filesystem;

namespace {

struct Frame {
  int Width = 0, Height = 0;
  std::vector<uint32_t> Pixels;
};

Frame LastFrame() {
  Frame f;
  const HostFrameInfo info = HostGetLastFrame(&f.Pixels);
  f.Width = info.Width;
  f.Height = info.Height;
  return f;
}

void SavePng(const Frame& f, const fs::path& path) {
  image_writers::Png png;
  png.Width = f.Width;
  png.Height = f.Height;
  for (uint32_t p : f.Pixels) {
    png.Rows.push_back(static_cast<uint8_t>(p >> 16));
    png.Rows.push_back(static_cast<uint8_t>(p >> 8));
    png.Rows.push_back(static_cast<uint8_t>(p));
  }
  const image_writers::Bytes bytes = image_writers::WritePng(png);
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The three screens on one path and depth, as presented.
std::vector<Frame> DrawScreens(bool direct3D, HostPixelLayout layout) {
  std::vector<Frame> frames;
  HostEnableDirect3D(direct3D);
  if (!HostSetVirtualDesktop(1024, 768, layout)) return frames;
  ChangeWindowMode(1);
  if (InitLibrary() == -1) return frames;
  SetDrawTarget(DrawTargetBack);
  PrepareNewGame();
  DrawTitleScreenInFont(CreateFontToHandle("タイトルフォント", 89, 9, 3, -1, -1, -1, -1));
  PresentScreen();
  frames.push_back(LastFrame());
  SetUpMidGame();
  GameState.Pulse = 0;  // the turn box's pulse, as the first frame of a turn
  DrawGameFrame();
  frames.push_back(LastFrame());
  for (int step = 0; step < 30; ++step) {
    for (int x = 0; x < 640; x += 40) DrawGraphAt(x, 8 * step, GameState.CurtainTile, 1);
  }
  PresentScreen();
  frames.push_back(LastFrame());
  EndLibrary();
  HostEnableDirect3D(false);
  return frames;
}

// Pixels whose channels differ by more than `tolerance`.
int Differing(const Frame& a, const Frame& b, int tolerance) {
  int count = 0;
  for (size_t i = 0; i < a.Pixels.size(); ++i) {
    for (int shift : {0, 8, 16}) {
      const int d = static_cast<int>((a.Pixels[i] >> shift) & 0xFF) -
                    static_cast<int>((b.Pixels[i] >> shift) & 0xFF);
      if (d > tolerance || d < -tolerance) {
        ++count;
        break;
      }
    }
  }
  return count;
}

TEST(GameDirect3DFrames, TheTitleABoardAndTheCurtainLookAsOnTheTwoDimensionalPath) {
  // Frames go to the test's own folder; the game runs in a scratch folder
  // (its working folder while it lives) holding a copy of its data.
  const fs::path frames = fs::current_path() / "frames";
  fs::create_directories(frames);
  ScratchFolder scratch;
  fs::copy(ZK_GAME_DATA_DIR, fs::path(scratch.PosixPath()) / "pirudata");
  const char* screens[] = {"title", "board", "curtain"};
  const struct {
    const char* Name;
    HostPixelLayout Layout;
    int Tolerance;  // blends round a step apart; at 16 bits a 5-bit channel's step
  } depths[] = {{"32", HostPixelLayout::Xrgb8888, 1}, {"16", HostPixelLayout::Rgb565, 8}};
  for (const auto& depth : depths) {
    SCOPED_TRACE(depth.Name);
    const std::vector<Frame> flat = DrawScreens(false, depth.Layout);
    const std::vector<Frame> hardware = DrawScreens(true, depth.Layout);
    ASSERT_EQ(flat.size(), 3u);
    ASSERT_EQ(hardware.size(), 3u);
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(screens[i]);
      const std::string stem = std::string(screens[i]) + "-" + depth.Name;
      SavePng(flat[i], frames / (stem + "-2d.png"));
      SavePng(hardware[i], frames / (stem + "-d3d.png"));
      ASSERT_EQ(hardware[i].Width, 640);
      ASSERT_EQ(hardware[i].Pixels.size(), flat[i].Pixels.size());
      // Beyond the rounding, only the edges of the title's antialiased,
      // edged glyphs differ: the texture cache blends them in other steps
      // than the memory cache's path.
      const int differing = Differing(flat[i], hardware[i], depth.Tolerance);
      RecordProperty(stem, differing);
      EXPECT_LT(differing, 640 * 480 / 50);
    }
  }
}

}  // namespace
