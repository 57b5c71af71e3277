// Capture of the draw target into graphs held as texture pieces: the
// dispatcher and the methods it remembers, the checks and piece geometry
// every method shares, the pixels each method gives, and their failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/SystemState.h"
#include "d3d/D3DScreenCapture.h"
#include "host/HostGdi.h"
#include "display/DrawSurfaces.h"
#include "support/GraphTextureFixture.h"
#include "support/LogFolder.h"

namespace {

using namespace ddtest;
using namespace d3dtest;

// Every pixel differs from its neighbours in each channel.
uint32_t Pattern(int x, int y) {
  // Each channel wraps at 256 and the top byte stays 0. For example (1, 0) gives 0x00070501 and
  // (0, 1) gives 0x00010302, so a copy that is off by one column or row shows up in every channel.
  return static_cast<uint32_t>(((x * 7 + y) & 0xFF) << 16 | ((y * 3 + x * 5) & 0xFF) << 8 |
                               ((x ^ (y * 2)) & 0xFF));
}

// Its top byte, 0x5A, is neither 0 nor 0xFF, the two alpha values a capture may leave in an 8-bit
// alpha channel. In a 16-bit texture the low half, 0x5A5A, is what remains.
constexpr uint32_t Marker = 0x5A5A5A5A;  // what a texture holds before a capture

int Bits(uint32_t mask) { return __builtin_popcount(mask); }
// Counting trailing zeros of 0 is undefined for the builtin, so an empty mask gives a shift of 0.
int Shift(uint32_t mask) { return mask != 0 ? __builtin_ctz(mask) : 0; }

// The colour bits of `pixel` in `to`, each channel cut to its width there
// (the tests only narrow: every copy truncates alike).
uint32_t Convert(const DDPIXELFORMAT& from, uint32_t pixel, const DDPIXELFORMAT& to) {
  // Each channel is moved down to bit 0, loses its lowest surplus bits and is moved to its new
  // place. From X8R8G8B8 to 5-6-5, 0x00FF8040 becomes 0x1F, 0x20 and 0x08, together 0xFC08.
  const uint32_t fromMasks[3] = {from.dwRBitMask, from.dwGBitMask, from.dwBBitMask};
  const uint32_t toMasks[3] = {to.dwRBitMask, to.dwGBitMask, to.dwBBitMask};
  uint32_t out = 0;
  for (int c = 0; c < 3; ++c) {
    const int drop = Bits(fromMasks[c]) - Bits(toMasks[c]);
    // A wider target would make the drop negative. The check reports that, and the max below keeps
    // the shift count valid, since shifting by a negative number is undefined.
    EXPECT_GE(drop, 0);
    out |= ((pixel & fromMasks[c]) >> Shift(fromMasks[c]) >> std::max(drop, 0))
           << Shift(toMasks[c]);
  }
  return out;
}

uint32_t ColourMask(const DDPIXELFORMAT& f) { return f.dwRBitMask | f.dwGBitMask | f.dwBBitMask; }
// The alpha mask field counts only when the format's flags announce alpha pixels; otherwise the
// format is treated as having none.
uint32_t AlphaMask(const DDPIXELFORMAT& f) {
  return (f.dwFlags & DDPF_ALPHAPIXELS) ? f.dwRGBAlphaBitMask : 0;
}

DDPIXELFORMAT FormatOf(IDirectDrawSurface7* s) {
  DDPIXELFORMAT f{};
  // DirectDraw wants the structure's size filled in before the call and refuses the structure
  // otherwise; the surface descriptions below follow the same rule.
  f.dwSize = sizeof f;
  EXPECT_EQ(s->GetPixelFormat(&f), DD_OK);
  return f;
}

// The pixels of a whole surface, row by row.
std::vector<uint32_t> ReadAll(IDirectDrawSurface7* s, int width, int height) {
  std::vector<uint32_t> out;
  DDSURFACEDESC2 d{};
  d.dwSize = sizeof d;
  if (s->Lock(nullptr, &d, DDLOCK_WAIT, nullptr) != DD_OK) return out;
  // Depth comes from the locked description, and rows are found through lPitch, because a
  // surface's rows may be longer than width times bytes.
  const int bytes = static_cast<int>(d.ddpfPixelFormat.dwRGBBitCount / 8);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      uint32_t v = 0;
      // A 16-bit pixel fills the two low bytes of the zeroed value on a little-endian machine, so
      // both depths can be compared as plain 32-bit numbers.
      std::memcpy(&v, static_cast<uint8_t*>(d.lpSurface) + y * d.lPitch + x * bytes, bytes);
      out.push_back(v);
    }
  }
  s->Unlock(nullptr);
  return out;
}

// The pattern, shifted by (dx, dy), in the surface's format.
void Paint(IDirectDrawSurface7* s, int width, int height, int dx = 0, int dy = 0) {
  const DDPIXELFORMAT f = FormatOf(s);
  DDSURFACEDESC2 d{};
  d.dwSize = sizeof d;
  // A failed ASSERT leaves this helper but not the test that called it; the test goes on with the
  // surface unpainted and marked as failed.
  ASSERT_EQ(s->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
  const int bytes = static_cast<int>(f.dwRGBBitCount / 8);
  for (int y = 0; y < height; ++y) {
    uint8_t* row = static_cast<uint8_t*>(d.lpSurface) + y * d.lPitch;
    for (int x = 0; x < width; ++x) {
      const uint32_t v = Convert(Xrgb8888(), Pattern(x + dx, y + dy), f);
      std::memcpy(row + x * bytes, &v, bytes);
    }
  }
  s->Unlock(nullptr);
}

// The methods by their number.
const GetDrawScreenGraphFunction Methods[6] = {nullptr,
                                               G_D3D_GetDrawScreenGraphFunction1,
                                               G_D3D_GetDrawScreenGraphFunction2,
                                               G_D3D_GetDrawScreenGraphFunction3,
                                               G_D3D_GetDrawScreenGraphFunction4,
                                               G_D3D_GetDrawScreenGraphFunction5};

// Puts a 640 x 480 screen with the pattern on its back surface, and a work surface of the same
// size and format, behind the capture methods. The helpers build graphs by hand from pieces and
// texture data, so that a test chooses each piece's place, and ExpectCaptured then judges every
// texel of the textures used.
class ScreenCapture : public GraphTextureFixture {
 protected:
  explicit ScreenCapture(DDPIXELFORMAT screen = Xrgb8888()) : screen_(screen) {}
  void SetUp() override {
    GraphTextureFixture::SetUp();
    // The base fixture's targets serve for 32 bits. For another depth they are released and made
    // anew, and the screen state must be pointed at the new ones, or it would keep the released
    // surfaces.
    if (screen_.dwRGBBitCount != 32) {
      primary_->Release();
      back_->Release();
      primary_ = MakeTarget(640, 480, screen_);
      back_ = MakeTarget(640, 480, screen_);
      DirectDrawScreenStateRecord& s = DirectDrawScreenState;
      s.PrimarySurface = primary_;
      s.BackSurface = s.TargetSurface = back_;
      UseScreenFormat(screen_);
    }
    work_ = Make(640, 480, screen_);
    DirectDrawScreenState.WorkSurface = work_;
    Start(128);  // a graph wider than 128 pixels has several pieces
    Paint(back_, 640, 480);
  }
  void TearDown() override {
    // Faults go first, so that one left armed by a test that stopped early cannot disturb the
    // cleanup or the next test. The work surface is taken out of the screen state before its
    // release, and the base is torn down last.
    HostClearSurfaceFaults();
    HostFailBitBlt(0, 0);
    SystemState.WindowModeFlag = 0;
    DirectDrawScreenState.WorkSurface = nullptr;
    work_->Release();
    GraphTextureFixture::TearDown();
  }

  // Texture surface data of the kind the creation bytes give, filled with
  // the marker.
  int TextureData(int bits, int alphaCh, int alphaTest, int drawValid = 0, int side = 64) {
    // Zeroed, so the creation flags not set here stay off.
    SurfaceCreateParam param{};
    param.TextureFlag = 1;
    param.AlphaChFlag = static_cast<uint8_t>(alphaCh);
    param.AlphaTestFlag = static_cast<uint8_t>(alphaTest);
    param.DrawValid = static_cast<uint8_t>(drawValid);
    param.ColorBitDepth = static_cast<uint8_t>(bits);
    const int data = AddSurfaceData(0, side, side, 0, &param);
    EXPECT_NE(data, -1);
    EXPECT_EQ(Fill(SurfaceOf(data), Marker), DD_OK);
    return data;
  }
  static IDirectDrawSurface7* SurfaceOf(int data) { return GetSurfaceDataRecord(data)->Surface; }
  // A piece of the texture of `data`, which it shares with the others.
  static int AddPiece(int data, int graphX, int graphY, int textureX, int textureY, int width,
                      int height) {
    // Each piece takes a reference of its own to the texture data, so deleting one piece leaves
    // the texture to the others that share it.
    IncSurfaceDataRefCount(data);
    Surface3DDataRecord piece{};
    piece.GraphX = static_cast<uint16_t>(graphX);
    piece.GraphY = static_cast<uint16_t>(graphY);
    piece.TextureX = static_cast<uint16_t>(textureX);
    piece.TextureY = static_cast<uint16_t>(textureY);
    piece.Width = static_cast<uint16_t>(width);
    piece.Height = static_cast<uint16_t>(height);
    piece.TextureData = data;
    return AddSurface3DData(piece);
  }
  // The record is filled by hand and belongs to no handle; a test that needs one registers it
  // itself. Its texture flag is set because the pieces are texture pieces.
  static GraphRecord Graph(int width, int height, std::vector<int> pieces) {
    GraphRecord g{};
    g.CreateParam.TextureFlag = 1;
    g.Width = width;
    g.Height = height;
    g.SurfaceCount = static_cast<int>(pieces.size());
    for (size_t i = 0; i < pieces.size(); ++i) g.SurfaceHandles[i] = pieces[i];
    return g;
  }
  // A graph of one piece over a whole texture of its own.
  GraphRecord SimpleGraph(int bits = 32, int alphaCh = 0, int alphaTest = 0, int side = 64) {
    const int data = TextureData(bits, alphaCh, alphaTest, 0, side);
    return Graph(side, side, {AddPiece(data, 0, 0, 0, 0, side, side)});
  }
  // 100 x 100 in one piece of a 128 x 128 texture.
  GraphRecord Graph100() {
    // The 28 columns and rows beyond the graph belong to no piece, so a copy that runs past its
    // piece overwrites the marker there.
    const int data = TextureData(32, 0, 0, 0, 128);
    return Graph(100, 100, {AddPiece(data, 0, 0, 0, 0, 100, 100)});
  }
  static IDirectDrawSurface7* TextureOf(const GraphRecord& graph, int index = 0) {
    return SurfaceOf(GetSurface3DDataRecord(graph.SurfaceHandles[index])->TextureData);
  }

  // Checks each texture the graph's pieces use: inside a piece, the colour
  // bits of the source at (x1, y1) + the graph position and alpha 0 or
  // full; outside, cut columns and rows and other graphs' areas keep the
  // marker. The source shows `pattern` in its format (null: the screen's).
  void ExpectCaptured(const GraphRecord& graph, int x1, int y1, int cutWidth, int cutHeight,
                      bool fullAlpha, const std::function<uint32_t(int, int)>& pattern = Pattern,
                      const DDPIXELFORMAT* sourceFormat = nullptr) {
    const DDPIXELFORMAT from = sourceFormat != nullptr ? *sourceFormat : screen_;
    // Pieces are grouped by texture because a texel outside one piece may lie inside another on
    // the same texture; judged piece by piece it would wrongly be expected to hold the marker.
    std::map<IDirectDrawSurface7*, std::vector<const Surface3DDataRecord*>> byTexture;
    for (int i = 0; i < graph.SurfaceCount; ++i) {
      const Surface3DDataRecord* p = GetSurface3DDataRecord(graph.SurfaceHandles[i]);
      byTexture[SurfaceOf(p->TextureData)].push_back(p);
    }
    for (const auto& [texture, pieces] : byTexture) {
      const DDPIXELFORMAT f = FormatOf(texture);
      const uint32_t pixelMask = f.dwRGBBitCount == 16 ? 0xFFFFu : 0xFFFFFFFFu;
      const SurfaceDataRecord* data = GetSurfaceDataRecord(pieces[0]->TextureData);
      const int width = data->Width, height = data->Height;
      const std::vector<uint32_t> pixels = ReadAll(texture, width, height);
      int wrong = 0;
      for (int ty = 0; ty < height; ++ty) {
        for (int tx = 0; tx < width; ++tx) {
          const uint32_t got = pixels[ty * width + tx];
          // The starting assumption is a texel that nothing may touch: every bit is compared with
          // the marker, cut to 16 bits where the texture is that narrow. A piece that covers the
          // texel replaces both the value and the mask.
          uint32_t expected = Marker & pixelMask, mask = pixelMask;
          for (const Surface3DDataRecord* p : pieces) {
            // Turns a texel into a graph position. With a piece at texture (8, 4) and graph (0,
            // 0), texel (10, 6) is graph (2, 2), which a capture from (5, 6) must have filled from
            // source (7, 8).
            const int gx = p->GraphX + tx - p->TextureX, gy = p->GraphY + ty - p->TextureY;
            if (tx < p->TextureX || ty < p->TextureY || tx >= p->TextureX + p->Width ||
                ty >= p->TextureY + p->Height || gx >= cutWidth || gy >= cutHeight) {
              continue;
            }
            // Bits that are neither colour nor alpha are left out of the comparison, since each
            // copy may fill them as it likes.
            mask = ColourMask(f) | AlphaMask(f);
            // Two conversions, as in the real path: first what the source surface could store of
            // the pattern, then what the texture can store of that. Going straight to the texture
            // would miss bits already lost in the source.
            const uint32_t shown = Convert(Xrgb8888(), pattern(x1 + gx, y1 + gy), from);
            expected = Convert(from, shown, f) | (fullAlpha ? AlphaMask(f) : 0);
          }
          // The mismatch is tested before the counter moves, so every wrong texel is counted while
          // the first three are printed; a fully wrong texture does not flood the output.
          if ((got & mask) != expected && ++wrong <= 3) {
            ADD_FAILURE() << "texel " << tx << "," << ty << ": " << std::hex << got << " not "
                          << expected;
          }
        }
      }
      EXPECT_EQ(wrong, 0);
    }
  }

  // Returns a reference, so tests can plant a value as well as read it. The number is a place in
  // the dispatcher's table and not a method number: the table begins with methods 5, 1 and 3, so 0
  // means method 5, 1 means method 1 and 2 means method 3. -1 means none is kept.
  static int& Index(bool alpha) {
    return alpha ? D3DSystemState.CaptureMethodIndexAlpha : D3DSystemState.CaptureMethodIndex;
  }

  // For every kind of texture of the given depths, each method in turn: a
  // 100 x 60 graph derived from a 160 x 160 one, so that it has four pieces
  // over the parent's textures, whose other texels stay the parent's.
  void CaptureEveryKindByEachMethod(std::initializer_list<int> depths) {
    const int alphaKinds[3][2] = {{0, 0}, {1, 0}, {0, 1}};  // alpha channel, alpha test
    for (int bits : depths) {
      for (const auto& alpha : alphaKinds) {
        for (int m = 1; m <= 5; ++m) {
          SCOPED_TRACE(testing::Message() << bits << " bits, alpha " << alpha[0] << ", test "
                                          << alpha[1] << ", method " << m);
          GraphRecord* parent = NewGraph(160, 160, 0, alpha[0]);
          parent->CreateParam.AlphaTestFlag = static_cast<uint8_t>(alpha[1]);
          parent->CreateParam.ColorBitDepth = static_cast<uint8_t>(bits);
          ASSERT_EQ(G_D3D_CreateGraphTexture(parent), 0);
          for (int i = 0; i < parent->SurfaceCount; ++i) {
            // All of the parent's textures get the marker, as the derived graph covers just a part
            // of them and the rest is checked for stray writes.
            ASSERT_EQ(Fill(SurfaceOf(PieceOf(parent, i).TextureData), Marker), DD_OK);
          }
          // The part runs from 60 to 160 across and from 100 to 160 down, so it crosses the
          // 128-pixel limit both ways; that is what gives the four pieces asserted below.
          GraphRecord* graph = Derive(parent, 60, 100, 100, 60);
          ASSERT_NE(graph, nullptr);
          ASSERT_EQ(graph->SurfaceCount, 4);
          const DDPIXELFORMAT f = FormatOf(SurfaceOf(PieceOf(graph, 0).TextureData));
          // BltFast copies only between equal formats.
          const bool works = m != 1 || (f.dwRGBBitCount == screen_.dwRGBBitCount &&
                                        AlphaMask(f) == 0 && ColourMask(f) == ColourMask(screen_));
          ASSERT_EQ(Methods[m](17, 9, 117, 69, graph, 1), works ? 0 : -1);
          // Method 5 writes full alpha where the format has it; the others leave alpha 0. The
          // rectangle from (17, 9) to (117, 69) has the graph's own 100 x 60 size, so nothing is
          // cut.
          if (works) ExpectCaptured(*graph, 17, 9, 100, 60, m == 5);
        }
      }
    }
  }

  DDPIXELFORMAT screen_;
  IDirectDrawSurface7* work_ = nullptr;
};

// The same fixture over a 5-6-5 screen, which sends SetUp through the branch that replaces the
// base's targets.
class ScreenCapture16 : public ScreenCapture {
 protected:
  ScreenCapture16() : ScreenCapture(Rgb565()) {}
};

// ---- The dispatcher ----

TEST_F(ScreenCapture, TheFirstMethodThatWorksIsKeptAndRunAloneWhileItWorks) {
  GraphRecord graph = SimpleGraph();
  LogFolder log;
  // The work surface refuses its lock once: method 5 fails, method 1 works.
  HostFailSurfaceCall(HostSurfaceCall::Lock, work_);
  EXPECT_EQ(G_D3D_GetDrawScreenGraph(0, 0, 64, 64, &graph, 1), 0);
  // Place 1 in the table is method 1, reached because method 5 at place 0 was refused its lock.
  EXPECT_EQ(Index(false), 1);
  EXPECT_EQ(Index(true), -1);
  ExpectCaptured(graph, 0, 0, 64, 64, false);
  const std::string firstLog = log.Read();
  EXPECT_NE(firstLog.find("G_D3D_GetDrawScreenGraphFunction5"), std::string::npos);

  // Only method 1 runs now: no lock, no DC, nothing logged.
  Paint(back_, 640, 480, 3, 1);
  // Method 5 needs a lock and methods 2, 3 and 4 need a DC, so unchanged counts show that none of
  // them got as far as trying.
  const HostDirectDrawCounts before = HostGetDirectDrawCounts();
  EXPECT_EQ(G_D3D_GetDrawScreenGraph(0, 0, 64, 64, &graph, 1), 0);
  EXPECT_EQ(HostGetDirectDrawCounts().LockCalls, before.LockCalls);
  EXPECT_EQ(HostGetDirectDrawCounts().GetDCCalls, before.GetDCCalls);
  // The repainted source is the pattern moved by (3, 1), so a texture still holding the first
  // capture would fail here.
  ExpectCaptured(graph, 3, 1, 64, 64, false);
  EXPECT_EQ(log.Read(), firstLog);
  EXPECT_EQ(Index(false), 1);

  // The kept method fails once: the whole table is walked from its start.
  HostFailSurfaceCall(HostSurfaceCall::BltFast, TextureOf(graph));
  EXPECT_EQ(G_D3D_GetDrawScreenGraph(0, 0, 64, 64, &graph, 1), 0);
  // The one-time lock refusal is long used up, so the walk from the start succeeds at once with
  // method 5, at place 0, instead of going back to method 1.
  EXPECT_EQ(Index(false), 0);

  // Nothing works: -1, and the next call starts at the table's start again.
  HostFailSurfaceCall(HostSurfaceCall::Lock, work_, 0, -1);
  // With -1 as the count these refusals last. Three are enough for all five methods: the lock
  // stops method 5, BltFast stops method 1, and the screen's DC stops methods 2, 3 and 4.
  HostFailSurfaceCall(HostSurfaceCall::BltFast, TextureOf(graph), 0, -1);
  HostFailSurfaceCall(HostSurfaceCall::GetDC, back_, 0, -1);
  // The log grows through the test, so its length is noted and just the text added after it is
  // searched.
  const size_t logged = log.Read().size();
  EXPECT_EQ(G_D3D_GetDrawScreenGraph(0, 0, 64, 64, &graph, 1), -1);
  EXPECT_EQ(Index(false), -1);
  // Each method reported once, in the table's order.
  const std::string tail = log.Read().substr(logged);
  size_t at = 0;
  for (const char* method : {"Function5", "Function1", "Function3", "Function2", "Function4"}) {
    // Each search starts where the last one ended, so a name logged too early is not found and the
    // order is tested along with the presence.
    const size_t next = tail.find(method, at);
    ASSERT_NE(next, std::string::npos) << method;
    at = next;
  }
  EXPECT_EQ(HostGetDirectDrawCounts().DCs, 0);
  EXPECT_EQ(HostGetDirectDrawCounts().Locks, 0);
}

// Alpha-channel and alpha-test textures share one kept place and plain textures have another, so a
// method that suits one kind is not forced on the other.
TEST_F(ScreenCapture, PlainAndAlphaTexturesKeepMethodsOfTheirOwn) {
  GraphRecord plain = SimpleGraph(32);
  GraphRecord alpha = SimpleGraph(32, 1);
  GraphRecord alphaTest = SimpleGraph(16, 0, 1);
  // One refusal, used up by the plain graph, which falls back to method 1. The alpha graph
  // captured next finds the lock working and keeps method 5, at place 0.
  HostFailSurfaceCall(HostSurfaceCall::Lock, work_);
  EXPECT_EQ(G_D3D_GetDrawScreenGraph(0, 0, 64, 64, &plain, 1), 0);
  EXPECT_EQ(Index(false), 1);
  EXPECT_EQ(Index(true), -1);
  EXPECT_EQ(G_D3D_GetDrawScreenGraph(0, 0, 64, 64, &alpha, 1), 0);
  EXPECT_EQ(Index(true), 0);
  // Method 5 fails as the kept method and again at the table's start; an
  // alpha texture's format is not the screen's, so method 1 refuses it and
  // method 3 is kept.
  HostFailSurfaceCall(HostSurfaceCall::Lock, work_, 0, 2);
  EXPECT_EQ(G_D3D_GetDrawScreenGraph(0, 0, 64, 64, &alphaTest, 1), 0);
  EXPECT_EQ(Index(true), 2);
  EXPECT_EQ(Index(false), 1);
  ExpectCaptured(alphaTest, 0, 0, 64, 64, false);
}

TEST_F(ScreenCapture, WhatTheDispatcherRefusesOrLeavesToThe2DLayer) {
  GraphRecord graph = SimpleGraph();
  // Two different values other than -1 are planted, so that a reset or a swap of the kept places
  // would show.
  Index(false) = 3;
  Index(true) = 4;
  // With the fallback set, the call reports success and copies nothing, leaving both kept places
  // as they were.
  D3DSystemState.DrawFallback2D = 1;
  EXPECT_EQ(G_D3D_GetDrawScreenGraph(0, 0, 64, 64, &graph, 1), 0);
  EXPECT_EQ(PixelAt(TextureOf(graph), 0, 0), Marker) << "nothing copied";
  EXPECT_EQ(Index(false), 3);
  EXPECT_EQ(Index(true), 4);
  D3DSystemState.DrawFallback2D = 0;

  GraphRecord empty = Graph(64, 64, {});
  EXPECT_EQ(G_D3D_GetDrawScreenGraph(0, 0, 64, 64, &empty, 1), -1);
  // The handle is copied into the record before the piece is deleted, which leaves a graph that
  // names a piece no longer there.
  GraphRecord stale = Graph(64, 64, {graph.SurfaceHandles[0]});
  DeleteSurface3DData(graph.SurfaceHandles[0]);
  EXPECT_EQ(G_D3D_GetDrawScreenGraph(0, 0, 64, 64, &stale, 1), -1);
  // Had the table been walked and failed, the place would be -1; still 3 means the graph was
  // refused beforehand.
  EXPECT_EQ(Index(false), 3) << "no method ran";
  ASSERT_EQ(G_D3D_End(), 0);
  GraphRecord later = Graph(64, 64, {});
  EXPECT_EQ(G_D3D_GetDrawScreenGraph(0, 0, 64, 64, &later, 1), -1);
}

TEST_F(ScreenCapture, CopyDrawTargetToGraphCapturesIntoATextureGraph) {
  GraphRecord graph = SimpleGraph();
  // The 2D layer's copy takes a handle, so the hand-made record must be registered under one
  // first.
  SetGraphRecordForTests(GraphHandle, &graph);
  EXPECT_EQ(CopyDrawTargetToGraph(5, 7, 69, 71, GraphHandle, 1), 0);
  // Full alpha is expected because a first capture starts with method 5, which the kept place 0
  // confirms.
  ExpectCaptured(graph, 5, 7, 64, 64, true);
  EXPECT_EQ(Index(false), 0);
}

// ---- Checks and geometry shared by the methods ----

TEST_F(ScreenCapture, BadRectanglesFailInEveryMethod) {
  GraphRecord graph = Graph100();
  // Too wide or too high for the graph, a corner below zero, an empty width or height, a reversed
  // rectangle, and a start beyond the target's edge. A start of 641 is refused, while 640, exactly
  // on the edge, is accepted further down.
  const RECT bad[] = {
      {10, 10, 120, 60},  // 110 wide, the graph 100
      {0, 0, 50, 101},   {-1, 0, 10, 10}, {0, -1, 10, 10},   {10, 0, 10, 10},
      {0, 10, 10, 10},   {20, 0, 10, 10}, {641, 0, 650, 10}, {0, 481, 10, 490},
  };
  for (const RECT& r : bad) {
    SCOPED_TRACE(testing::Message() << r.left << "," << r.top << "," << r.right << "," << r.bottom);
    for (int m = 1; m <= 5; ++m) {
      EXPECT_EQ(Methods[m](r.left, r.top, r.right, r.bottom, &graph, 1), -1) << "method " << m;
    }
    // A kept place is planted so that -1 afterwards shows the dispatcher ran the methods, found
    // none that worked and forgot the old choice.
    Index(false) = 2;
    EXPECT_EQ(G_D3D_GetDrawScreenGraph(r.left, r.top, r.right, r.bottom, &graph, 1), -1);
    EXPECT_EQ(Index(false), -1);
  }
  EXPECT_EQ(PixelAt(TextureOf(graph), 0, 0), Marker);
  // At the target's right edge nothing is left to copy, which is no error.
  for (int m = 1; m <= 5; ++m) EXPECT_EQ(Methods[m](640, 0, 650, 10, &graph, 1), 0) << m;
  // The calls at the edge reported success, and the marker shows that they really wrote nothing.
  EXPECT_EQ(PixelAt(TextureOf(graph), 0, 0), Marker);
}

TEST_F(ScreenCapture, PiecesAreCopiedWholeAndCutOnlyAtTheTargetsEdges) {
  struct Case {
    // The expected part is target size minus start, never more than the graph: 640 - 600 leaves 40
    // columns and 480 - 420 leaves 60 rows. The third rectangle is just 50 x 50 and lies inside
    // the target, yet the 100 x 100 piece is copied down to row 60.
    RECT Rect;
    int CutWidth, CutHeight;  // of the 100 x 100 graph
  };
  const Case cases[] = {
      {{0, 0, 50, 50}, 100, 100},     // the rectangle only places the graph
      {{600, 0, 700, 100}, 40, 100},  // the target is 640 wide
      {{30, 420, 80, 470}, 100, 60},
  };
  for (const Case& c : cases) {
    for (int m = 1; m <= 5; ++m) {
      SCOPED_TRACE(testing::Message()
                   << "rect " << c.Rect.left << "," << c.Rect.top << " method " << m);
      // Stale pixels in the work surface must not reach the texture.
      ASSERT_EQ(Fill(work_, 0x00777777), DD_OK);
      // A new graph for each method, so that the marker is back everywhere and one method's pixels
      // cannot pass for another's.
      GraphRecord graph = Graph100();
      ASSERT_EQ(Methods[m](c.Rect.left, c.Rect.top, c.Rect.right, c.Rect.bottom, &graph, 1), 0);
      ExpectCaptured(graph, c.Rect.left, c.Rect.top, c.CutWidth, c.CutHeight, m == 5);
    }
  }
}

TEST_F(ScreenCapture, EachMethodGivesTheSameColourBitsToEveryPiece) {
  CaptureEveryKindByEachMethod({16, 32});
}

// Widening from a 16-bit screen is each copy's own: GDI repeats the bits, the
// converting copy shifts into X8R8G8B8 and scales into other formats.
TEST_F(ScreenCapture16, EachMethodGivesTheSameColourBitsFromA16BitScreen) {
  // 32-bit textures are left out because Convert can only narrow, and from 5-6-5 they would need
  // widening.
  CaptureEveryKindByEachMethod({16});
}

TEST_F(ScreenCapture, ADerivedDrawableTargetIsReadAtItsPlaceInItsParent) {
  // The parent's texture holds its own pattern; the target is its 32 x 24
  // part at (16, 8).
  GraphRecord* parent = CutGraph(64, 64, 1);
  // The parent is made drawable and painted with the pattern moved by (200, 100), so reading the
  // back surface, or the parent from its corner, gives other pixels than those expected.
  ASSERT_NE(parent, nullptr);
  IDirectDrawSurface7* parentTexture = SurfaceOf(PieceOf(parent, 0).TextureData);
  Paint(parentTexture, 64, 64, 200, 100);
  GraphRecord* target = Derive(parent, 16, 8, 32, 24);
  ASSERT_NE(target, nullptr);
  SetGraphRecordForTests(GraphHandle, target);
  // The target is set in the shared draw state, the 2D layer and the Direct3D layer, since the
  // test does by hand what the library's own call would tie together.
  DrawState.DrawTarget = GraphHandle;
  ASSERT_EQ(SetDrawTarget2D(GraphHandle), 0);
  ASSERT_EQ(G_D3D_SetDrawTarget(GraphHandle), 0);
  ASSERT_EQ(D3DSystemState.DrawFallback2D, 0);
  const DDPIXELFORMAT parentFormat = FormatOf(parentTexture);
  ASSERT_EQ(parentFormat.dwRGBBitCount, 32u);
  ASSERT_EQ(AlphaMask(parentFormat), 0u) << "the screen's format: BltFast works";
  // The target's (x, y) is the parent's (x + 16, y + 8), and the parent was painted with a shift.
  // The capture's first pixel, (4, 2), is therefore Pattern(220, 110).
  auto parentPixel = [](int x, int y) { return Pattern(x + 16 + 200, y + 8 + 100); };
  for (int m = 1; m <= 5; ++m) {
    SCOPED_TRACE(testing::Message() << "method " << m);
    // The graph is 32 x 32, larger than what is left of the target from (4, 2), so the cut must
    // follow the derived part's size of 32 x 24 and not the 64 x 64 parent texture.
    GraphRecord graph = SimpleGraph(32, 0, 0, 32);
    ASSERT_EQ(Methods[m](4, 2, 36, 34, &graph, 1), 0);
    // The target is 32 x 24: the capture from (4, 2) is cut at 28 x 22.
    ExpectCaptured(graph, 4, 2, 28, 22, m == 5, parentPixel, &parentFormat);
  }
}

TEST_F(ScreenCapture, TheWindowModeFrontWithClientFlag0ReadsTheDesktop) {
  IDirectDrawSurface7* desktop = nullptr;
  DDSURFACEDESC2 desc = ddtest::Describe(DDSCAPS_PRIMARYSURFACE);
  ASSERT_EQ(dd_->CreateSurface(&desc, &desktop, nullptr), DD_OK);
  // Painted well beyond the 640 x 480 client area, so a rectangle that lies on the desktop but
  // outside the window has known pixels to compare.
  Paint(desktop, 1024, 768);
  DirectDrawScreenState.PrimarySurface = desktop;
  DirectDrawScreenState.TargetSurface = desktop;
  SystemState.WindowModeFlag = 1;
  DrawState.DrawTarget = DrawTargetFront;
  // The client area starts at (100, 50) and is 640 x 480; a capture given in client coordinates
  // must be moved by that corner.
  DrawState.FrontClientRect = {100, 50, 740, 530};
  for (int m = 1; m <= 5; ++m) {
    SCOPED_TRACE(testing::Message() << "method " << m);
    GraphRecord graph = SimpleGraph();
    // On the desktop, beyond the client area's size.
    EXPECT_EQ(Methods[m](900, 700, 964, 764, &graph, 0), m == 5 ? -1 : 0);
    // With the flag at 0 the rectangle is taken on the desktop as it stands, with no offset added.
    // Method 5 refuses this case, so there is nothing of its to compare.
    if (m != 5) ExpectCaptured(graph, 900, 700, 64, 64, false);
    // With the flag set the rectangle is in the client area.
    EXPECT_EQ(Methods[m](900, 700, 964, 764, &graph, 1), -1);
    EXPECT_EQ(Methods[m](10, 20, 74, 84, &graph, 1), 0);
    // Client (10, 20) plus the corner (100, 50) is desktop (110, 70).
    ExpectCaptured(graph, 110, 70, 64, 64, m == 5);
  }
  GraphRecord graph = SimpleGraph();
  EXPECT_EQ(G_D3D_GetDrawScreenGraph(900, 700, 964, 764, &graph, 0), 0);
  // Method 5 refuses the desktop rectangle, so the dispatcher moves on and keeps method 1, at
  // place 1.
  EXPECT_EQ(Index(false), 1);
  // The fixture's own surfaces go back into the screen state before the desktop surface is
  // released, so the state never points at a released surface.
  DirectDrawScreenState.PrimarySurface = primary_;
  DirectDrawScreenState.TargetSurface = back_;
  desktop->Release();
}

// ---- Method 4's device load ----

TEST_F(ScreenCapture, Method4RetriesABusyLoadUpToTenCallsThenReportsThePiece) {
  const int data = TextureData(32, 0, 0);
  // The piece lies away from the texture's corner, so that point and rectangle in the report below
  // differ from zero: left 8 and right 8 + 40 = 48, top 4 and bottom 4 + 30 = 34.
  GraphRecord graph = Graph(40, 30, {AddPiece(data, 0, 0, 8, 4, 40, 30)});
  LogFolder log;
  // Nine busy answers leave the tenth call to succeed, and nothing is logged. Ten busy answers,
  // tried next, use up all the calls and the capture fails.
  HostD3DFail(HostD3DFault::Load, 9, DDERR_SURFACEBUSY);
  EXPECT_EQ(G_D3D_GetDrawScreenGraphFunction4(5, 6, 45, 36, &graph, 1), 0);
  ExpectCaptured(graph, 5, 6, 40, 30, false);
  EXPECT_EQ(log.Read(), "");

  HostD3DFail(HostD3DFault::Load, 10, DDERR_SURFACEBUSY);
  EXPECT_EQ(G_D3D_GetDrawScreenGraphFunction4(5, 6, 45, 36, &graph, 1), -1);
  const std::string text = log.Read();
  // The report is searched piece by piece, so the text between these lines is left open. The size
  // is the target's, the point and rectangle are the piece's place in the texture, and left and
  // top are the capture's start.
  for (const std::string& line :
       {"hr:" + std::to_string(DDERR_SURFACEBUSY) +
            "  W:640  H:480  FullMode:1  Point x:8 y:4   Rect top:4 bottom:34 left:8 right:48",
        std::string("AlphaCh:0  AlphaTest:0  ColorBitDepth:32"),
        std::string("ScreenColor:32  SizeX:40  SizeY:30  DrawPointX:0  DrawPointY:0  "
                    "WndRect.left:0  WndRect.top:0  left:5  top:6")}) {
    EXPECT_NE(text.find(line), std::string::npos) << line << "\nin\n" << text;
  }
  // Just one refusal is armed, so a second attempt would have succeeded; the -1 shows that an
  // error other than busy ends the capture at once.
  HostD3DFail(HostD3DFault::Load, 1);  // refused outright: no retry
  EXPECT_EQ(G_D3D_GetDrawScreenGraphFunction4(5, 6, 45, 36, &graph, 1), -1);
  EXPECT_NE(log.Read().find("hr:" + std::to_string(DDERR_GENERIC)), std::string::npos);

  // Without a device method 4 has nothing to load through and must fail. The device is acquired
  // again so that the cleanup finds it as the other tests leave it.
  ASSERT_EQ(G_D3D_ReleaseDeviceInterface(0), 0);
  EXPECT_EQ(G_D3D_GetDrawScreenGraphFunction4(5, 6, 45, 36, &graph, 1), -1) << "no device";
  EXPECT_EQ(G_D3D_AcquireDeviceInterface(0), 0);
}

// ---- Failures ----

TEST_F(ScreenCapture, EachRefusalGivesItsMethodsTextAndGivesBackWhatItHeld) {
  // The capabilities that pick out the temporary texture of methods 3 and 4. It does not exist
  // until the method runs, so a fault can be aimed at its kind but not at its pointer.
  const DWORD temporary = DDSCAPS_TEXTURE | DDSCAPS_SYSTEMMEMORY;
  const std::string generic = std::to_string(DDERR_GENERIC);
  struct Case {
    int Method;
    // A function and not a ready fault, because the graph's texture is made anew for each case and
    // is known just before the call.
    std::function<void(IDirectDrawSurface7* texture)> Refuse;
    std::string Text;
  };
  // Aims a fault in one of three ways: at the surface named; without one, at the graph's own
  // texture; or, when capabilities are given, at a surface of that kind, with null passed as the
  // surface.
  auto surfaceCall = [](HostSurfaceCall call, IDirectDrawSurface7* s, DWORD caps = 0) {
    return [=](IDirectDrawSurface7* texture) {
      HostFailSurfaceCall(call, s != nullptr ? s : (caps == 0 ? texture : nullptr), caps);
    };
  };
  // The error code 0x1F must appear in the report in hexadecimal, as 1f, whereas the DirectDraw
  // results are printed in decimal.
  auto bitBlt = [](IDirectDrawSurface7*) { HostFailBitBlt(1, 0x1F); };
  // The texts are compared byte for byte, so doubled blanks and full-width blanks are part of the
  // expectation, and they differ from method to method: methods 1 and 2 put one blank before
  // ReturnValue where method 3 puts two.
  const Case cases[] = {
      {1, surfaceCall(HostSurfaceCall::BltFast, nullptr),
       "Error G_D3D_GetDrawScreenGraphFunction1  BltFast ReturnValue:" + generic},
      {2, surfaceCall(HostSurfaceCall::GetDC, back_),
       "Error  G_D3D_GetDrawScreenGraphFunction2  ＤＣ取得に失敗しました  GetDC ReturnValue:" +
           generic},
      {2, surfaceCall(HostSurfaceCall::GetDC, nullptr),
       "Error  G_D3D_GetDrawScreenGraphFunction2 "
       "　作業用テクスチャサーフェスのＤＣ取得に失敗しました  GetDC ReturnValue:" +
           generic},
      {2, bitBlt,
       "Error  G_D3D_GetDrawScreenGraphFunction2 "
       "　作業用テクスチャサーフェスへのイメージ転送に失敗しました  BitBlt  ErrorCode:1f"},
      {2, surfaceCall(HostSurfaceCall::ReleaseDC, nullptr),
       "Error  G_D3D_GetDrawScreenGraphFunction2 "
       "　作業用テクスチャサーフェスのＤＣ解放に失敗しました  ReleaseDC ReturnValue:" +
           generic},
      {3, surfaceCall(HostSurfaceCall::GetDC, back_),
       "Error  G_D3D_GetDrawScreenGraphFunction3 　ＤＣ取得に失敗しました  GetDC  ReturnValue:" +
           generic},
      {3, [](IDirectDrawSurface7*) { HostD3DFail(HostD3DFault::TemporaryTextureCreation); },
       "Error  G_D3D_GetDrawScreenGraphFunction3 "
       "　作業用テクスチャサーフェスの作成に失敗しました  CreateSurface  ReturnValue:" +
           std::to_string(DDERR_OUTOFMEMORY)},
      {3, surfaceCall(HostSurfaceCall::GetDC, nullptr, temporary),
       "Error  G_D3D_GetDrawScreenGraphFunction3 "
       "　作業用テクスチャサーフェスのＤＣ取得に失敗しました  GetDC  ReturnValue:" +
           generic},
      {3, bitBlt,
       "Error  G_D3D_GetDrawScreenGraphFunction3 "
       "　作業用テクスチャサーフェスへのイメージ転送に失敗しました  BitBlt  ErrorCode:1f"},
      {3, surfaceCall(HostSurfaceCall::ReleaseDC, nullptr, temporary),
       "Error  G_D3D_GetDrawScreenGraphFunction3 "
       "　作業用テクスチャサーフェスのＤＣ解放に失敗しました  ReleaseDC  ReturnValue:" +
           generic},
      {3, [](IDirectDrawSurface7*) { HostD3DFail(HostD3DFault::TextureLock); },
       "Error  G_D3D_GetDrawScreenGraphFunction3 "
       "　転送先テクスチャサーフェスのロックに失敗しました  Lock  ReturnValue:" +
           generic},
      {3, [](IDirectDrawSurface7*) { HostD3DFail(HostD3DFault::TemporaryTextureLock); },
       "Error  G_D3D_GetDrawScreenGraphFunction3 "
       "　作業用テクスチャサーフェスのロックに失敗しました  Lock  ReturnValue:" +
           generic},
      {4, surfaceCall(HostSurfaceCall::GetDC, back_),
       "Error  G_D3D_GetDrawScreenGraphFunction4 　ＤＣ取得に失敗しました  GetDC  ReturnValue:" +
           generic},
      {4, [](IDirectDrawSurface7*) { HostD3DFail(HostD3DFault::TemporaryTextureCreation); },
       "Error  G_D3D_GetDrawScreenGraphFunction4 "
       "　作業用テクスチャサーフェスの作成に失敗しました  CreateSurface  ReturnValue:" +
           std::to_string(DDERR_OUTOFMEMORY)},
      {4, surfaceCall(HostSurfaceCall::GetDC, nullptr, temporary),
       "Error  G_D3D_GetDrawScreenGraphFunction4 "
       "　作業用テクスチャサーフェスのＤＣ取得に失敗しました  GetDC  ReturnValue:" +
           generic},
      {4, bitBlt,
       "Error  G_D3D_GetDrawScreenGraphFunction4 "
       "　作業用テクスチャサーフェスへのイメージ転送に失敗しました  BitBlt  ErrorCode:1f"},
      {4, surfaceCall(HostSurfaceCall::ReleaseDC, nullptr, temporary),
       "Error  G_D3D_GetDrawScreenGraphFunction4 "
       "　作業用テクスチャサーフェスのＤＣ解放に失敗しました  ReleaseDC  ReturnValue:" +
           generic},
      {5, surfaceCall(HostSurfaceCall::Lock, work_),
       "Error  G_D3D_GetDrawScreenGraphFunction5 "
       "　作業用テクスチャサーフェスのロックに失敗しました  Lock  ReturnValue:" +
           generic},
      {5, surfaceCall(HostSurfaceCall::Lock, nullptr),
       "Error  G_D3D_GetDrawScreenGraphFunction5 "
       "　転送先テクスチャサーフェスのロックに失敗しました  Lock  ReturnValue:" +
           generic},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    GraphRecord graph = SimpleGraph();
    // Counted after the graph's texture exists, so an equal count after the failure means that a
    // temporary texture made by the method was released again.
    const int surfaces = HostGetDirectDrawCounts().Surfaces;
    LogFolder log;
    // Armed last, as making and filling the graph's texture could otherwise use up the refusal.
    c.Refuse(TextureOf(graph));
    EXPECT_EQ(Methods[c.Method](0, 0, 64, 64, &graph, 1), -1);
    EXPECT_NE(log.Read().find(c.Text), std::string::npos) << log.Read();
    const HostDirectDrawCounts counts = HostGetDirectDrawCounts();
    // A method that stops halfway must still return the screen's DC, the texture's DC and its
    // locks; one held back would block later access to the surface.
    EXPECT_EQ(counts.DCs, 0);
    EXPECT_EQ(counts.Locks, 0);
    EXPECT_EQ(counts.Surfaces, surfaces) << "the temporary texture is gone";
    // All three kinds of fault are cleared, whichever this case used, or the next case's graph
    // could be refused while it is being made.
    HostClearSurfaceFaults();
    HostD3DClearFaults();
    HostFailBitBlt(0, 0);
  }
}

TEST_F(ScreenCapture, AMissingPieceFailsTheDirectMethodsAndIsSkippedByTheOthers) {
  // Both pieces share this texture, 32 columns each, so one texture shows what became of the
  // missing half and of the kept half.
  const int data = TextureData(32, 0, 0);
  const int gone = AddPiece(data, 0, 0, 0, 0, 32, 64);
  const int kept = AddPiece(data, 32, 0, 32, 0, 32, 64);
  GraphRecord graph = Graph(64, 64, {gone, kept});
  // The graph's record still names the deleted piece, and names it first, so a method that stops
  // there never reaches the kept one.
  DeleteSurface3DData(gone);
  for (int m = 1; m <= 5; ++m) {
    SCOPED_TRACE(testing::Message() << "method " << m);
    // Every method writes into the same texture, so the marker is put back before each of them.
    ASSERT_EQ(Fill(SurfaceOf(data), Marker), DD_OK);
    EXPECT_EQ(Methods[m](0, 0, 64, 64, &graph, 1), m <= 2 ? -1 : 0);
    const Surface3DDataRecord* piece = GetSurface3DDataRecord(kept);
    // The kept piece starts at graph column 32, so its first texel is Pattern(32, 0) when the
    // methods that skip run. Methods 1 and 2 stop at the missing piece and leave the marker.
    const uint32_t expected = m <= 2 ? Marker : Pattern(32, 0);
    // The top byte is masked off because method 5 may fill it differently from the others; the
    // colour is what matters here.
    EXPECT_EQ(PixelAt(SurfaceOf(data), piece->TextureX, 0) & 0x00FFFFFF, expected & 0x00FFFFFF);
    EXPECT_EQ(PixelAt(SurfaceOf(data), 0, 0), Marker) << "the missing piece's place";
  }
}

}  // namespace
