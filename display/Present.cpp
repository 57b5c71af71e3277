// Present, the vertical-blank waits, the surface copy and the flip counter.
#include "display/Present.h"

#include <cstring>

#include "core/AppLog.h"
#include "core/MainWindow.h"
#include "core/MessagePump.h"
#include "core/ScreenLog.h"
#include "core/StringRoutines.h"
#include "core/TimeClocks.h"
#include "core/WindowMenu.h"
#include "d3d/D3DSeams.h"
#include "display/DisplaySeams.h"
#include "display/ScreenState.h"
#include "host/HostGdi.h"
#include "host/HostKernel.h"

namespace {

// Brings the back screen to the monitor by a flip or a copy and ties that moment to the vertical
// blank. PresentScreenUnlocked picks the way; the copy then splits into software screens, which
// may need a pixel conversion, and Direct3D screens, whose scene must be ended first. The
// on-screen log is drawn just before, with borrowed drawing settings, and the flip counter moves
// once per present. Paced waits are linked through LastPacedBlankTime, which each one reads and
// then sets.
constexpr int UnmeasuredPacedWaitMs = 5;

bool VSyncWaitAllowed() { return VSyncWait != 0 && CheckVSyncWaitAllowed() != 0; }

// The on-screen log over the picture, with the whole screen as drawing area,
// no blending and full brightness; the drawing settings are put back.
void DrawScreenLogOverPicture() {
  if (GetScreenLogShown() == 0) return;
  // The settings are copied before the calls below replace them; a reference into DrawState would
  // not keep the old values.
  const RECT area = DrawState.DrawArea;
  const int mode = DrawState.DrawBlendMode;
  const int param = DrawState.DrawBlendParam;
  const uint32_t bright = DrawState.DrawBright;
  int width = 0, height = 0;
  GetScreenSizeUnlocked(&width, &height);
  SetDrawClipArea(0, 0, width, height);
  SetBlendModeUnlocked(BlendNone, 0);
  SetDrawBrightnessRGB(255, 255, 255);
  DrawScreenLog();
  SetDrawClipArea(area.left, area.top, area.right, area.bottom);
  SetBlendModeUnlocked(mode, param);
  SetPackedDrawBrightness(bright);
}

// Locks the whole surface and leaves it locked: the caller must unlock it before a blit.
// DirectDraw refuses the call unless dwSize is set.
DDSURFACEDESC2 LockBackSurface() {
  DDSURFACEDESC2 desc{};
  desc.dwSize = sizeof desc;
  if (DirectDrawScreenState.BackSurface->Lock(nullptr, &desc, DDLOCK_WAIT, nullptr) != DD_OK) {
    TerminateWithLog("バックサーフェスのロックに失敗しました");
  }
  return desc;
}

// The software screens' present: the back image reaches the back surface
// (it lies in it, or is converted into it) and the back surface the primary.
void PresentSoftwareScreens(const RECT& source, const RECT& dest) {
  DirectDrawScreenStateRecord& s = DirectDrawScreenState;
  // With equal depths the back image is the locked back surface itself. It is locked on entry,
  // unlocked for the blit, which cannot run on a locked surface, and locked again so that drawing
  // can go on.
  if (s.ScreenImageBits == s.ScreenColorBits) {
    s.BackSurface->Unlock(nullptr);
    if (VSyncWaitAllowed()) WaitPacedVerticalBlank();
    s.PrimarySurface->Blt(&dest, s.BackSurface, &source, DDBLT_WAIT, nullptr);
    const DDSURFACEDESC2 desc = LockBackSurface();
    // The new lock may return another address or pitch, so the image description is built again
    // from it.
    std::memset(&s.BackImage, 0, sizeof s.BackImage);
    s.BackImage.Pixels = static_cast<uint8_t*>(desc.lpSurface);
    SetupMEMIMG(&s.BackImage, s.ScreenWidth, s.ScreenHeight, desc.lPitch, 0,
                ScreenImageFormatForBits(s.ScreenColorBits), 0, 0, 0);
  } else {
    // With different depths, for example a 16-bit image on a 32-bit screen, the back surface is
    // locked just for the conversion and BackImage keeps its own memory.
    const DDSURFACEDESC2 desc = LockBackSurface();
    GraphImage locked{};
    locked.Format = s.ScreenColorFormat;
    locked.Width = s.ScreenWidth;
    locked.Height = s.ScreenHeight;
    locked.Pitch = desc.lPitch;
    locked.Pixels = desc.lpSurface;
    CopyMEMIMGToGraphImage(&locked, &s.BackImage, 0, 0, s.ScreenWidth, s.ScreenHeight, 0, 0, 0,
                           0);
    s.BackSurface->Unlock(nullptr);
    // The wait stands after the conversion and right before the blit, so the conversion does not
    // use up the blank.
    if (VSyncWaitAllowed()) WaitPacedVerticalBlank();
    s.PrimarySurface->Blt(&dest, s.BackSurface, &source, DDBLT_WAIT, nullptr);
  }
  s.FrontImageStale = 1;
}

void PresentDirectDrawScreens(const RECT& source, const RECT& dest) {
  DirectDrawScreenStateRecord& s = DirectDrawScreenState;
  // Vertices still queued must be drawn before the scene ends, or they would miss this picture.
  G_D3D_FlushVertexBatch();
  G_D3D_EndScene();
  if (VSyncWaitAllowed()) WaitPacedVerticalBlank();
  if (GetWindowModeState() == 1) {
    s.PrimarySurface->Blt(&dest, s.BackSurface, &source, DDBLT_WAIT, nullptr);
  } else if (CopyFlipMode != 0 || GetMenuUseFlag() != 0) {
    // Blt respects a clipper attached to the primary surface, while BltFast cannot be used with
    // one.
    s.PrimarySurface->Blt(nullptr, s.BackSurface, nullptr, DDBLT_WAIT, nullptr);
  } else {
    s.PrimarySurface->BltFast(0, 0, s.BackSurface, &source, DDBLTFAST_WAIT);
  }
}

int CopyBackToPrimary() {
  DirectDrawScreenStateRecord& s = DirectDrawScreenState;
  if (s.DirectDraw == nullptr) return -1;
  DrawScreenLogOverPicture();
  // Drawing aimed at the front is visible already, so there is nothing to copy: the present is a
  // count and a wait for one blank.
  if (DrawState.DrawTarget == DrawTargetFront) {
    IncrementFlipCounter();
    return WaitForVerticalBlanks(1);
  }
  int width = 0, height = 0;
  GetScreenSizeUnlocked(&width, &height);
  const RECT source = {0, 0, width, height};
  RECT dest = source;
  if (GetWindowModeState() == 1) {
    RECT client{};
    GetClientScreenRect(&client);
    const double scale = GetWindowScale();
    // For a 640x480 screen at scale 1.5 with the client area at (100, 50), the target is (100, 50)
    // to (1060, 770).
    dest = {client.left, client.top, client.left + DoubleToInt(width * scale),
            client.top + DoubleToInt(height * scale)};
  }
  if (SoftwareScreensCase()) {
    PresentSoftwareScreens(source, dest);
  } else {
    PresentDirectDrawScreens(source, dest);
  }
  IncrementFlipCounter();
  return 0;
}

// Pumps once and reads the blank; false when the pump reports the window
// gone (`pumpResult` keeps what it said).
bool PumpAndReadBlank(bool* inBlank, int* pumpResult) {
  *pumpResult = ProcessMessageUnlocked();
  // On a nonzero pump result `inBlank` keeps its old value, so callers must look at the return
  // value first.
  if (*pumpResult != 0) return false;
  BOOL status = FALSE;
  DirectDrawScreenState.DirectDraw->GetVerticalBlankStatus(&status);
  *inBlank = status != FALSE;
  return true;
}

}  // namespace

int PresentScreenUnlocked() {
  DirectDrawScreenStateRecord& s = DirectDrawScreenState;
  if (s.DirectDraw == nullptr) return -1;
  WaitWhileInactive();
  if (SoftwareRender != 0 || CopyFlipMode != 0 || GetWindowModeState() == 1 ||
      GetMenuUseFlag() != 0) {
    return PresentByCopy();
  }
  // Drawn after the branch above because PresentByCopy draws the log itself.
  DrawScreenLogOverPicture();
  if (DrawState.DrawTarget == DrawTargetFront && VSyncWait != 0) {
    IncrementFlipCounter();
    return CheckVSyncWaitAllowed() != 0 ? WaitForVerticalBlanks(1) : 0;
  }
  G_D3D_FlushVertexBatch();
  G_D3D_EndScene();
  // Without DDFLIP_NOVSYNC the flip takes effect at the vertical blank; with it the flip does not
  // wait for one.
  s.PrimarySurface->Flip(nullptr, DDFLIP_WAIT | (VSyncWaitAllowed() ? 0 : DDFLIP_NOVSYNC));
  IncrementFlipCounter();
  return 0;
}

int PresentByCopy() { return CopyBackToPrimary(); }

void WaitPacedVerticalBlank() {
  IDirectDraw7* directDraw = DirectDrawScreenState.DirectDraw;
  const uint32_t interval = static_cast<uint32_t>(
      PacedWaitTime == -1 ? UnmeasuredPacedWaitMs : PacedWaitTime);
  // Unsigned subtraction survives the wrap of the clock: from 0xFFFFFFF0 to 5 gives 21 ms.
  uint32_t elapsed = GetMillisecondCountUnlocked(0) - LastPacedBlankTime;
  if (elapsed < interval) {
    // The rest of the interval in one sleep, not a clock read every millisecond.
    while (elapsed < interval) {
      // With an interval of 5 and 2 ms gone this sleeps 3. The clock is read again because Sleep
      // can end early, and the loop test keeps the difference from going below zero.
      Sleep(interval - elapsed);
      elapsed = GetMillisecondCountUnlocked(0) - LastPacedBlankTime;
    }
    directDraw->WaitForVerticalBlank(DDWAITVB_BLOCKBEGIN, nullptr);
  } else {
    Sleep(0);
    BOOL inBlank = FALSE;
    directDraw->GetVerticalBlankStatus(&inBlank);
    // The interval has already passed, so a blank under way is used at once instead of waiting for
    // the next one.
    if (inBlank == FALSE) directDraw->WaitForVerticalBlank(DDWAITVB_BLOCKBEGIN, nullptr);
  }
  // Read after the wait, so the next interval counts from this blank and not from the call.
  LastPacedBlankTime = GetMillisecondCountUnlocked(0);
}

int WaitForVerticalBlanks(int count) {
  if (DirectDrawScreenState.DirectDraw == nullptr) return -1;
  if (DrawState.GraphSystemHalted != 0) return 0;
  WaitWhileInactive();
  bool inBlank = false;
  int pump = 0;
  // Returns at once when already inside a blank, and also gives 0 when the pump ends the loop.
  if (count == 0) {
    while (PumpAndReadBlank(&inBlank, &pump) && !inBlank) {
    }
    return 0;
  }
  for (int i = 0; i < count; i++) {
    // Starting from true, the first loop runs out of a blank already under way and the second
    // waits for the next to begin. A count of 2 therefore means two fresh beginnings.
    inBlank = true;
    while (inBlank && PumpAndReadBlank(&inBlank, &pump)) {
    }
    if (pump == 0) {
      while (!inBlank && PumpAndReadBlank(&inBlank, &pump)) {
      }
    }
    // Just a negative result ends the wait with -1; after a positive one the remaining blanks are
    // still tried.
    if (ProcessMessageUnlocked() < 0) return -1;
  }
  return 0;
}

int CopySurfaceRect(IDirectDrawSurface7* dest, IDirectDrawSurface7* source, int x, int y,
                    const RECT* sourceRect, int method) {
  if (method == CopyMethodMeasured) method = UseGdiBitBlt != 0 ? CopyMethodBitBlt : 0;
  if (method == CopyMethodBltFast) {
    return dest->BltFast(static_cast<DWORD>(x), static_cast<DWORD>(y), source, sourceRect,
                         DDBLTFAST_NOCOLORKEY) == DD_OK
               ? 0
               : -1;
  }
  HDC destDc = nullptr, sourceDc = nullptr;
  if (dest->GetDC(&destDc) != DD_OK) return -1;
  if (source->GetDC(&sourceDc) != DD_OK) {
    // The first device context must go back on this path too, since a surface stays locked while
    // its context is out.
    dest->ReleaseDC(destDc);
    return -1;
  }
  const BOOL copied =
      BitBlt(destDc, x, y, sourceRect->right - sourceRect->left,
             sourceRect->bottom - sourceRect->top, sourceDc, sourceRect->left, sourceRect->top,
             SRCCOPY);
  // GDI may queue the copy; the flush completes it before the contexts are returned.
  GdiFlush();
  dest->ReleaseDC(destDc);
  source->ReleaseDC(sourceDc);
  return copied ? 0 : -1;
}

int ResetFlipCounter() {
  FlipCounterLow = 0;
  FlipCounterHigh = 0;
  return 0;
}

int IncrementFlipCounter() {
  // A low half that wraps to 0 carries one into the high half.
  if (++FlipCounterLow == 0) ++FlipCounterHigh;
  return 0;
}

uint64_t GetFlipCounter() {
  // The cast precedes the shift so the high half is not lost: high 1 and low 5 give 4294967301.
  return static_cast<uint64_t>(FlipCounterHigh) << 32 | FlipCounterLow;
}
