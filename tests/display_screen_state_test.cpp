// The display layer's pieces that need no library window: the pixel format
// and kind of each desktop layout, the frame-time rule, the flip counter,
// the surface copy's methods, the device list, the overlay getter and the
// palette of a BMP file.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/SystemState.h"
#include "display/DirectDrawStartup.h"
#include "display/Present.h"
#include "display/ScreenMode.h"
#include "display/ScreenState.h"
#include "host/HostDirectDraw.h"
#include "host/HostDisplay.h"
#include "support/DirectDrawFixture.h"
#include "support/LogFolder.h"
#include "support/ScratchFolder.h"

namespace {

// A DirectDraw object of the stand-in as the display layer's own.
class ScreenObjectTest : public ddtest::DirectDrawFixture {
 protected:
  // The base fixture makes the object and the global record only borrows it, which is why TearDown
  // clears the pointer before the base fixture cleans up.
  void SetUp() override {
    DirectDrawFixture::SetUp();
    DirectDrawScreenState.DirectDraw = dd_;
  }
  void TearDown() override {
    DirectDrawScreenState.DirectDraw = nullptr;
    ASSERT_TRUE(HostSetVirtualDesktop(1024, 768, HostPixelLayout::Xrgb8888));
    DirectDrawFixture::TearDown();
  }
};

// In MaskLine the value after the first B is the red mask and the one after the last B the blue
// mask, as the log writes them.
struct LayoutKind {
  HostPixelLayout Layout;
  int Bits;
  int Kind;
  const char* MaskLine;
};

TEST_F(ScreenObjectTest, ThePixelFormatAndKindFollowTheDisplayMode) {
  const LayoutKind cases[] = {
      {HostPixelLayout::Rgb565, 16, 0, "A:00000000  B:0000f800  G:000007e0  B:0000001f"},
      {HostPixelLayout::Rgb555, 16, 1, "A:00000000  B:00007c00  G:000003e0  B:0000001f"},
      {HostPixelLayout::Xrgb8888, 32, 2, "A:00000000  B:00ff0000  G:0000ff00  B:000000ff"},
      {HostPixelLayout::Xbgr8888, 32, 3, "A:00000000  B:000000ff  G:0000ff00  B:00ff0000"},
  };
  for (const LayoutKind& c : cases) {
    SCOPED_TRACE(c.MaskLine);
    // A new log for each case, so that the text read below holds the lines of one layout only.
    LogFolder log;
    ASSERT_TRUE(HostSetVirtualDesktop(800, 600, c.Layout));
    EXPECT_EQ(UpdateScreenPixelFormat(), 0);
    const DirectDrawScreenStateRecord& s = DirectDrawScreenState;
    EXPECT_EQ(s.ScreenColorBits, c.Bits);
    EXPECT_EQ(s.ScreenFormatKind, c.Kind);
    EXPECT_EQ(s.ScreenColorFormat.ColorBitDepth, c.Bits);
    EXPECT_EQ(s.ScreenPixelFormat.dwRGBBitCount, static_cast<uint32_t>(c.Bits));
    EXPECT_EQ(LogFolder::MaskStamps(log.Read()),
              "#:カラー情報\r\n#:\t" + std::string(c.MaskLine) + "\r\n");
  }
}

TEST_F(ScreenObjectTest, TheSurfaceCopyTakesItsMethodAndRefusesWhatDoesNotFit) {
  IDirectDrawSurface7* source = Make(32, 16, ddtest::Xrgb8888());
  IDirectDrawSurface7* dest = Make(32, 16, ddtest::Xrgb8888());
  ddtest::SetPixel(source, 3, 2, 0x123456);
  // Right and bottom are exclusive, so this is 4 by 3 pixels. The marked source pixel (3, 2) lies
  // one pixel in from the corner each way and must arrive at (11, 11) when the copy goes to (10,
  // 10).
  const RECT rect = {2, 1, 6, 4};
  for (int measured = 0; measured <= 1; measured++) {
    for (int method : {CopyMethodBltFast, CopyMethodBitBlt, CopyMethodMeasured}) {
      SCOPED_TRACE(method);
      // The flag decides for CopyMethodMeasured alone; the other two methods must behave the same
      // with either value.
      UseGdiBitBlt = measured;
      ddtest::Fill(dest, 0);
      const int dcCalls = HostGetDirectDrawCounts().GetDCCalls;
      EXPECT_EQ(CopySurfaceRect(dest, source, 10, 10, &rect, method), 0);
      EXPECT_EQ(ddtest::PixelAt(dest, 11, 11) & 0xFFFFFF, 0x123456u);
      const bool gdi = method == CopyMethodBitBlt || (method == CopyMethodMeasured && measured);
      // A GDI copy needs a device context from both surfaces, hence two calls, and BltFast needs
      // none.
      EXPECT_EQ(HostGetDirectDrawCounts().GetDCCalls - dcCalls, gdi ? 2 : 0);
    }
  }
  UseGdiBitBlt = 0;
  // Starting at 30, four columns would reach 34 in a surface 32 wide. The copy is refused instead
  // of being clipped.
  EXPECT_EQ(CopySurfaceRect(dest, source, 30, 0, &rect, CopyMethodBltFast), -1);
  source->Release();
  dest->Release();
}

// Candidates are tried from the front: in 17, 16, 17, 16 both values repeat, and 17 wins because
// it comes first. In 15, 17, 18, 18 the first two have no partner, so 18 is taken. Without a
// repeat the frame time is -1, and so is the wait derived from it.
TEST(ScreenState, TheFrameTimeIsTheFirstValueALaterOneRepeats) {
  const struct {
    int Measurements[4];
    int FrameTime;
    int PacedWait;
  } cases[] = {
      {{17, 16, 17, 16}, 17, 10},
      {{16, 17, 18, 16}, 16, 9},
      {{15, 17, 18, 18}, 18, 10},
      {{16, 17, 18, 19}, -1, -1},
      {{33, 34, 35, 33}, 33, 20},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(PickFrameTime(c.Measurements), c.FrameTime);
    EXPECT_EQ(PacedWaitTimeFor(c.FrameTime), c.PacedWait);
  }
}

TEST(ScreenState, TheFlipCounterCarriesIntoItsHighHalf) {
  // One step below the carry: the low half wraps to 0 and the high half must take the 1, or the
  // counter would fall back to zero.
  FlipCounterLow = 0xFFFFFFFFu;
  FlipCounterHigh = 0;
  IncrementFlipCounter();
  EXPECT_EQ(FlipCounterLow, 0u);
  EXPECT_EQ(FlipCounterHigh, 1u);
  EXPECT_EQ(GetFlipCounter(), 0x100000000ull);
  ResetFlipCounter();
  EXPECT_EQ(GetFlipCounter(), 0u);
}

TEST(ScreenState, WithoutTheObjectTheEndIsQuietAndTheGettersReadUnset) {
  LogFolder log;
  EXPECT_EQ(EndDirectDraw(), 0);
  EXPECT_EQ(log.Read(), "");
  EXPECT_EQ(PresentScreenUnlocked(), -1);
  EXPECT_EQ(PresentByCopy(), -1);
  EXPECT_EQ(WaitForVerticalBlanks(1), -1);
  EXPECT_EQ(RevertDisplayModeAtEnd(), -1);
  EXPECT_EQ(ReleaseScreenSurfaces(), -1);
  EXPECT_EQ(CreateScreenSurfaces(), -1);
  int width = 0, height = 0;
  // The getters answer 640 by 480 at 16 bits while the record holds no values of its own.
  EXPECT_EQ(GetScreenSizeUnlocked(&width, &height), 0);
  EXPECT_EQ(width, 640);
  EXPECT_EQ(height, 480);
  EXPECT_EQ(GetScreenColorBits(), 16);
  // Before start-up a mode change only records the values.
  EXPECT_EQ(ChangeScreenMode(800, 600, 32, 1, -1), 0);
  EXPECT_EQ(DirectDrawScreenState.ScreenWidth, 800);
  EXPECT_EQ(DirectDrawScreenState.ScreenColorBits, 32);
  EXPECT_EQ(ChangeScreenMode(-1, -1, -1, 0, -1), 0);
  // The record is global and outlives the test, so the unset state is put back for the tests that
  // follow.
  DirectDrawScreenState.ScreenWidth = DirectDrawScreenState.ScreenHeight = 0;
  DirectDrawScreenState.ScreenColorBits = 0;
}

TEST(ScreenState, TheOverlayFormatNeedsAScreenOf640By400) {
  DirectDrawScreenStateRecord& s = DirectDrawScreenState;
  s.OverlayFormatIndex = 2;
  s.ScreenWidth = 640;
  // One line short of the limit, then exactly on it: 400 itself is enough. Later the size stays
  // valid and index -1 alone takes the format away.
  s.ScreenHeight = 399;
  EXPECT_EQ(GetOverlayPixelFormat(), nullptr);
  s.ScreenHeight = 400;
  ASSERT_NE(GetOverlayPixelFormat(), nullptr);
  EXPECT_EQ(GetOverlayPixelFormat()->dwRBitMask, 0x7C00u);
  s.OverlayFormatIndex = -1;
  EXPECT_EQ(GetOverlayPixelFormat(), nullptr);
  s.ScreenWidth = s.ScreenHeight = 0;
}

TEST(ScreenState, TheDeviceListHoldsTheDefaultDevice) {
  LogFolder log;
  CoInitialize(nullptr);
  EXPECT_EQ(EnumDirectDrawDevices(), 0);
  CoUninitialize();
  const DirectDrawScreenStateRecord& s = DirectDrawScreenState;
  ASSERT_EQ(s.DeviceCount, 1);
  EXPECT_EQ(s.Devices[0].InUse, 1);
  EXPECT_EQ(s.Devices[0].DeviceGuid, GUID_NULL);
  EXPECT_NE(s.Devices[0].DriverName[0], '\0');
  EXPECT_EQ(s.Devices[0].TotalVideoMemory, HostDefaultVideoMemory);
  const std::string text = LogFolder::MaskStamps(log.Read());
  // Position 0 means that the log begins with these lines, not just that it contains them.
  EXPECT_EQ(text.find("#:DirectDraw デバイスを列挙します\r\n#:\tドライバドライバ:"), 0u) << text;
  EXPECT_NE(text.find("ビデオメモリ総量:64.00MB ビデオメモリ空き容量:64.00MB \r\n"),
            std::string::npos);
  // No DirectDraw object is left over from listing the devices.
  EXPECT_EQ(HostGetDirectDrawCounts().DirectDraws, 0);
}

// A 14-byte file header and an info header of the given size, all zero but for the signature, that
// size and the bit count. The bit count sits 14 bytes into the info header, at byte 28 of the
// file, and its low byte is enough for 8 and 24. The pixel data offset stays 0, so a reader has to
// find the palette by the header's size.
std::vector<uint8_t> BmpHeader(int bitCount, uint32_t infoSize = 40) {
  std::vector<uint8_t> bytes(14 + infoSize, 0);
  bytes[0] = 'B';
  bytes[1] = 'M';
  std::memcpy(&bytes[14], &infoSize, 4);
  bytes[14 + 14] = static_cast<uint8_t>(bitCount);
  return bytes;
}

TEST(ScreenState, TheBmpPaletteIsReadOnlyWhenItIsAllThere) {
  ScratchFolder folder;
  std::vector<uint8_t> palette8 = BmpHeader(8, 52);  // a larger header: the palette follows it
  for (int i = 0; i < 1024; i++) palette8.push_back(static_cast<uint8_t>(i * 7));
  folder.WriteFile("p8.bmp", palette8);
  folder.WriteFile("p24.bmp", BmpHeader(24));
  std::vector<uint8_t> shortFile = BmpHeader(8);
  // An 8-bit palette takes 256 * 4 = 1024 bytes, and this file has only 1000 after its headers.
  shortFile.resize(shortFile.size() + 1000);
  folder.WriteFile("short.bmp", shortFile);
  std::vector<uint8_t> notBmp = BmpHeader(8);
  notBmp[0] = 'X';
  folder.WriteFile("x.bmp", notBmp);

  uint8_t entries[1024];
  // A fill value that shows whether a call has written to the buffer. The one complete palette is
  // read last for that reason.
  std::memset(entries, 0xEE, sizeof entries);
  // A 24-bit file has no palette, which counts as success and not as an error.
  EXPECT_EQ(ReadBmpPalette("p24.bmp", entries), 0);
  EXPECT_EQ(entries[0], 0xEE);  // untouched
  EXPECT_EQ(ReadBmpPalette("short.bmp", entries), -1);
  EXPECT_EQ(entries[0], 0xEE);
  EXPECT_EQ(ReadBmpPalette("x.bmp", entries), -1);
  EXPECT_EQ(ReadBmpPalette("missing.bmp", entries), -1);
  EXPECT_EQ(ReadBmpPalette("p8.bmp", entries), 0);
  EXPECT_EQ(entries[1], 7);
  // The last byte proves that the read went to the end: 1023 * 7 = 7161, which leaves 249 in a
  // byte.
  EXPECT_EQ(entries[1023], static_cast<uint8_t>(1023 * 7));
}

}  // namespace
