// The vertical-blank model on the virtual clock: the status alternates, the
// scan line wraps, blanks come 16 or 17 ms apart, a poll never steps past a
// change, and a stopped blank makes the waits fail at once. The clock switch
// holds for the whole process.
#include <gtest/gtest.h>

#include "host/HostClock.h"
#include "host/HostKernel.h"
#include "host/HostWindow.h"
#include "support/DirectDrawFixture.h"

namespace {

using namespace ddtest;

class VerticalBlank : public DirectDrawFixture {
 protected:
  void SetUp() override {
    HostUseVirtualClock();
    DirectDrawFixture::SetUp();
    const HostDisplayModeInfo mode = HostGetDisplayMode();
    ASSERT_TRUE(mode.Refresh == 0 || mode.Refresh == 60) << mode.Refresh;
    visible_ = static_cast<DWORD>(mode.Height);
  }
  bool InBlank() {
    BOOL in = FALSE;
    EXPECT_EQ(dd_->GetVerticalBlankStatus(&in), DD_OK);
    return in != FALSE;
  }
  // The blank at 60 Hz: 45 of the frame's lines.
  uint64_t BlankNs() const { return 45 * 1000000000ull / ((visible_ + 45) * 60); }
  DWORD visible_ = 0;
};

TEST_F(VerticalBlank, StatusAlternatesAndTheScanLineWraps) {
  const uint64_t start = HostClockNanoseconds();
  int blanks = 0, wraps = 0;
  bool was = InBlank();
  DWORD lastLine = 0;
  ASSERT_NE(dd_->GetScanLine(&lastLine), DDERR_NOVSYNCHW);
  for (int i = 0; i < 4000; ++i) {
    const bool now = InBlank();
    if (now && !was) ++blanks;
    was = now;
    DWORD line = 0;
    const HRESULT result = dd_->GetScanLine(&line);
    EXPECT_EQ(result, line >= visible_ ? DDERR_VERTICALBLANKINPROGRESS : DD_OK) << line;
    EXPECT_LT(line, visible_ + 45);
    if (line < lastLine) ++wraps;
    lastLine = line;
  }
  // Polls step at most 0.5 ms, so every blank of the time that passed was seen.
  const uint64_t frames = (HostClockNanoseconds() - start) * 60 / 1000000000ull;
  EXPECT_GE(frames, 10u);
  EXPECT_LE(static_cast<uint64_t>(blanks), frames + 1);
  EXPECT_GE(static_cast<uint64_t>(blanks) + 1, frames);
  EXPECT_NEAR(wraps, blanks, 1);
}

TEST_F(VerticalBlank, BlanksBeginSixteenOrSeventeenMillisecondsApart) {
  ASSERT_EQ(dd_->WaitForVerticalBlank(DDWAITVB_BLOCKBEGIN, nullptr), DD_OK);
  DWORD previous = timeGetTime();
  for (int i = 0; i < 12; ++i) {
    ASSERT_EQ(dd_->WaitForVerticalBlank(DDWAITVB_BLOCKBEGIN, nullptr), DD_OK);
    const DWORD now = timeGetTime();
    EXPECT_TRUE(now - previous == 16 || now - previous == 17) << now - previous;
    previous = now;
    EXPECT_TRUE(InBlank());
  }
  ASSERT_EQ(dd_->WaitForVerticalBlank(DDWAITVB_BLOCKEND, nullptr), DD_OK);
  EXPECT_FALSE(InBlank());
  EXPECT_EQ(dd_->WaitForVerticalBlank(DDWAITVB_BLOCKBEGIN | DDWAITVB_BLOCKEND, nullptr),
            DDERR_INVALIDPARAMS);
}

// Polling until the status changes ends exactly on the change: from the
// beginning of a blank to its end takes the blank's length to the
// nanosecond (give or take the rounding of the two ends).
TEST_F(VerticalBlank, PollsNeverStepPastAChange) {
  while (InBlank()) {
  }
  while (!InBlank()) {
  }
  const uint64_t begin = HostClockNanoseconds();
  while (InBlank()) {
  }
  const uint64_t length = HostClockNanoseconds() - begin;
  EXPECT_NEAR(static_cast<double>(length), static_cast<double>(BlankNs()), 2.0);
}

TEST_F(VerticalBlank, AStoppedBlankFailsTheWaitsAtOnce) {
  HostStopVerticalBlank(true);
  const uint64_t before = HostClockNanoseconds();
  EXPECT_EQ(dd_->WaitForVerticalBlank(DDWAITVB_BLOCKBEGIN, nullptr), DDERR_NOVSYNCHW);
  EXPECT_EQ(HostClockNanoseconds(), before);
  DWORD line = 7;
  EXPECT_EQ(dd_->GetScanLine(&line), DDERR_NOVSYNCHW);
  for (int i = 0; i < 100; ++i) EXPECT_FALSE(InBlank());
  HostStopVerticalBlank(false);
  EXPECT_EQ(dd_->WaitForVerticalBlank(DDWAITVB_BLOCKBEGIN, nullptr), DD_OK);
}

LRESULT PlainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

// A flip without DDFLIP_NOVSYNC shows at the next blank's beginning; with
// it, at once.
TEST_F(VerticalBlank, FlipWaitsForTheBlankUnlessToldNot) {
  WNDCLASSEXA windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = PlainWindowProc;
  windowClass.lpszClassName = "BlankTestWindow";
  RegisterClassExA(&windowClass);
  HWND window = CreateWindowExA(0, "BlankTestWindow", "blank", WS_POPUP, 0, 0, 64, 64, nullptr,
                                nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  ASSERT_EQ(dd_->SetCooperativeLevel(window, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN), DD_OK);
  DDSURFACEDESC2 desc = Describe(DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX);
  desc.dwFlags |= DDSD_BACKBUFFERCOUNT;
  desc.dwBackBufferCount = 1;
  IDirectDrawSurface7* front = nullptr;
  ASSERT_EQ(dd_->CreateSurface(&desc, &front, nullptr), DD_OK);
  ASSERT_EQ(dd_->WaitForVerticalBlank(DDWAITVB_BLOCKEND, nullptr), DD_OK);
  uint64_t before = HostClockNanoseconds();
  ASSERT_EQ(front->Flip(nullptr, DDFLIP_WAIT | DDFLIP_NOVSYNC), DD_OK);
  EXPECT_EQ(HostClockNanoseconds(), before);
  ASSERT_EQ(front->Flip(nullptr, DDFLIP_WAIT), DD_OK);
  EXPECT_GT(HostClockNanoseconds() - before, 10000000u);  // most of a frame
  const uint64_t begin = HostClockNanoseconds();
  while (InBlank()) {
  }
  EXPECT_NEAR(static_cast<double>(HostClockNanoseconds() - begin), static_cast<double>(BlankNs()),
              2.0);
  front->Release();
  ASSERT_EQ(dd_->SetCooperativeLevel(window, DDSCL_NORMAL), DD_OK);
  DestroyWindow(window);
  UnregisterClassA("BlankTestWindow", nullptr);
}

}  // namespace
