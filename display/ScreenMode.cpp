// The screen mode's first setting and its later changes, the display's pixel
// format and the measurements of the display that every mode change ends with.
#include "display/ScreenMode.h"

#include "core/AppLog.h"
#include "core/MainWindow.h"
#include "core/MessagePump.h"
#include "core/ScreenLog.h"
#include "core/TimeClocks.h"
#include "d3d/D3DStartup.h"
#include "display/DirectDrawRebuild.h"
#include "display/DirectDrawStartup.h"
#include "display/DisplayLog.h"
#include "display/DisplaySeams.h"
#include "display/Present.h"
#include "display/ScreenState.h"
#include "font/FontHandles.h"
#include "host/HostGdi.h"
#include "host/HostKernel.h"
#include "host/HostWindow.h"
#include "render/ColorValues.h"

namespace {

// Takes a mode request from the comparison with the current values through the teardown of graphs,
// Direct3D and screens, the mode setting, the rebuild and the timing of the display. The fields of
// DirectDrawScreenState carry the wanted mode: each fall-back overwrites them and the next attempt
// reads them. Until DirectDrawStarted is 1 the existing DirectDraw object is used through
// ApplyDisplayMode; after that a new object replaces it first. The pixel format is read back once
// a mode is set, because the later steps rely on the depth it stores.
constexpr int RefusedColorBits = 24;
constexpr uint32_t ModeChangeSpacingMs = 2000;
constexpr uint32_t ModeChangeSpacedSleepMs = 2060;
constexpr DWORD ModeChangeSleepMs = 60;
constexpr int CopyTimingRepeats = 8;
constexpr int MeasurementsPerPass = 4;
constexpr int MeasurementPassLimit = 5;

// The values move as one set, so a fall-back cannot mix the size of one mode with the depth of
// another.
struct ScreenModeValues {
  int Width;
  int Height;
  int Bits;
  int Refresh;
};

ScreenModeValues CurrentModeValues() {
  const DirectDrawScreenStateRecord& s = DirectDrawScreenState;
  return {s.ScreenWidth, s.ScreenHeight, s.ScreenColorBits, s.RefreshRate};
}

void StoreModeValues(const ScreenModeValues& v) {
  DirectDrawScreenStateRecord& s = DirectDrawScreenState;
  s.ScreenWidth = v.Width;
  s.ScreenHeight = v.Height;
  s.ScreenColorBits = v.Bits;
  s.RefreshRate = v.Refresh;
}

// One attempt with the values in the fields.
int ApplyFieldMode(int desktopWidth, int desktopHeight) {
  DirectDrawScreenStateRecord& s = DirectDrawScreenState;
  // The depth goes in by value and its field also receives the result: in window mode a success
  // replaces the wanted depth with the desktop's, while a refusal leaves it as it was.
  return ApplyDisplayMode(s.DirectDraw, desktopWidth, desktopHeight, s.ScreenWidth,
                          s.ScreenHeight, s.ScreenColorBits, &s.ScreenColorBits,
                          &s.CooperativeFlags, GetWindowModeState(), &DisplayModeChanged,
                          GraphicsWindow);
}

// The first start's display mode: the wanted one, else the previous one,
// else 640 x 480 x 16; none at all is a fatal stop.
int SetFirstDisplayMode(const ScreenModeValues& previous) {
  DirectDrawScreenStateRecord& s = DirectDrawScreenState;
  const int windowMode = GetWindowModeState();
  if (windowMode == 0) ApplyWindowStyle();
  int desktopWidth = 0, desktopHeight = 0;
  GetDesktopMode(&desktopWidth, &desktopHeight, nullptr);
  // Unset values get their defaults before the wanted mode is copied, so 0 x 0 x 0 is attempted
  // and compared as 640 x 480 x 16.
  if (s.ScreenWidth == 0) s.ScreenWidth = 640;
  if (s.ScreenHeight == 0) s.ScreenHeight = 480;
  if (s.ScreenColorBits == 0) s.ScreenColorBits = 16;
  // Copied before the attempt, which can change the depth and the refresh rate in the fields.
  const ScreenModeValues wanted = CurrentModeValues();
  if (ApplyFieldMode(desktopWidth, desktopHeight) == 0) return 0;

  StoreModeValues(previous);
  if (windowMode == 0) ApplyWindowStyle();
  // With equal size and depth and a previous rate of 0, a second attempt would only repeat the
  // refused one, so the code goes straight to 640 x 480 x 16.
  const bool sameAsPrevious = wanted.Width == previous.Width &&
                              wanted.Height == previous.Height && wanted.Bits == previous.Bits &&
                              previous.Refresh == 0;
  if (!sameAsPrevious && ApplyFieldMode(desktopWidth, desktopHeight) == 0) return -1;

  StoreModeValues({640, 480, 16, 0});
  if (windowMode == 1) ApplyWindowStyle();
  if (ApplyFieldMode(desktopWidth, desktopHeight) == -1) {
    TerminateWithLog("予期せぬ画面モード変更不能現象が起きました\n");
  }
  return -2;
}

// The desktop's depth: the screen device context's bits per pixel times its
// planes.
int DesktopDepth() {
  HDC screen = GetDC(nullptr);
  const int bits = GetDeviceCaps(screen, BITSPIXEL) * GetDeviceCaps(screen, PLANES);
  ReleaseDC(nullptr, screen);
  return bits;
}

// The three extra codes report that the exclusive level or the window is already set, or that the
// window is subclassed. They count as success so that asking again for full screen does not end
// the program. The window mode paths accept DD_OK alone.
bool FullScreenLevelAccepted(HRESULT result) {
  return result == DD_OK || result == DDERR_EXCLUSIVEMODEALREADYSET ||
         result == DDERR_HWNDALREADYSET || result == DDERR_HWNDSUBCLASSED;
}

// A later change lets the object go with its clipper, which drops a mode it
// set, and works on a new one.
void ReplaceDirectDrawObject() {
  DirectDrawScreenStateRecord& s = DirectDrawScreenState;
  WriteAppLog("ＤｉｒｅｃｔＤｒａｗオブジェクトを解放します\n");
  // The surfaces belong to the old object, so they go while it still exists.
  DeleteAllSurface2D();
  s.CooperativeFlags = DDSCL_NORMAL;
  // The exclusive level is given up before the release, so the window is back at the normal level
  // when the new object claims it.
  s.DirectDraw->SetCooperativeLevel(GraphicsWindow, DDSCL_NORMAL);
  ReleaseScreenClipper();
  s.DirectDraw->Release();
  s.DirectDraw = nullptr;
  WriteAppLog("ＤｉｒｅｃｔＤｒａｗオブジェクトを解放しました\n");
  // SetLaterDisplayMode uses the object without a null check, so a failed creation has to stop
  // here.
  if (CreateDirectDrawObject(&s.DirectDraw) == -1) {
    TerminateWithLog("DirectDraw オブジェクトの作成処理時にエラーが発生しました");
  }
  RecreateScreenClipper();
}

// A later change's display mode on the new object. Window mode takes the
// desktop as it is; full screen tries the wanted mode, then at the default
// rate, then the previous mode (the result stays 0: callers keep every
// value, so the previous mode is the wanted one) and 640 x 480 x 16 (-2).
int SetLaterDisplayMode(const ScreenModeValues& previous) {
  DirectDrawScreenStateRecord& s = DirectDrawScreenState;
  const DWORD multithreaded = MultithreadedCooperation ? DDSCL_MULTITHREADED : 0;
  if (GetWindowModeState() == 1) {
    int desktopWidth = 0, desktopHeight = 0;
    GetDesktopMode(&desktopWidth, &desktopHeight, nullptr);
    // Either dimension is enough: a 1280 x 1100 screen does not fit a 1920 x 1080 desktop.
    if (s.ScreenWidth > desktopWidth || s.ScreenHeight > desktopHeight) {
      TerminateWithLog("デスクトップ画面のサイズが足りません、ソフトを終了します");
    }
    // No mode is left to fall back to on a desktop the screens cannot take.
    if (DesktopDepth() == RefusedColorBits) {
      TerminateWithLog("予期せぬ画面モード変更不能現象が起きました2\n");
    }
    const DWORD level = DDSCL_NORMAL | multithreaded;
    if (s.DirectDraw->SetCooperativeLevel(GraphicsWindow, level) != DD_OK) {
      TerminateWithLog("DirectDrawの協調レベルの設定に失敗しました、ソフトを終了します");
    }
    s.CooperativeFlags = level;
    // ScreenColorBits still holds the requested depth at this point; UpdateScreenPixelFormat
    // replaces it with the desktop's afterwards.
    DisplayModeChanged = 0;
    return 0;
  }
  const DWORD level = DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN | multithreaded;
  if (!FullScreenLevelAccepted(s.DirectDraw->SetCooperativeLevel(GraphicsWindow, level))) {
    TerminateWithLog("DirectDrawの協調レベルの設定に失敗しました、ソフトを終了します");
  }
  s.CooperativeFlags = level;
  DisplayModeChanged = 0;
  WriteAppLog("画面解像度を変更します... ");
  // The fields are read at each call, so a StoreModeValues between two calls changes what the next
  // one asks for. The rate is passed separately, which lets the same size be tried again at rate
  // 0.
  const auto modeSet = [&s](int refresh) {
    return s.DirectDraw->SetDisplayMode(static_cast<DWORD>(s.ScreenWidth),
                                        static_cast<DWORD>(s.ScreenHeight),
                                        static_cast<DWORD>(s.ScreenColorBits),
                                        static_cast<DWORD>(refresh), 0) == DD_OK;
  };
  int result = 0;
  // For 1024 x 768 at 75 Hz the order is that mode at 75, the same at the default rate, the
  // previous mode, then 640 x 480 x 16, the last two also at the default rate.
  if (!modeSet(s.RefreshRate)) {
    s.RefreshRate = 0;
    if (!modeSet(0)) {
      StoreModeValues(previous);
      if (!modeSet(0)) {
        result = -2;
        StoreModeValues({640, 480, 16, 0});
        if (!modeSet(0)) TerminateWithLog("予期せぬ画面モード変更不能現象が起きました2\n");
      }
    }
  }
  DisplayModeChanged = 1;
  WriteAppLog("成功しました\n");
  return result;
}

// Which of BltFast and GDI BitBlt copies the whole screen faster.
void TimeSurfaceCopyMethods() {
  DirectDrawScreenStateRecord& s = DirectDrawScreenState;
  const RECT screen = {0, 0, s.ScreenWidth, s.ScreenHeight};
  // Both methods copy from the primary into the work surface, so the timing leaves the visible
  // picture alone.
  int64_t start = GetMicrosecondCount(0);
  for (int i = 0; i < CopyTimingRepeats; i++) {
    s.WorkSurface->BltFast(0, 0, s.PrimarySurface, &screen, DDBLTFAST_NOCOLORKEY);
  }
  const int64_t bltFastTime = GetMicrosecondCount(0) - start;

  start = GetMicrosecondCount(0);
  // Both device contexts are fetched once for all the copies, and fetching and releasing them
  // counts towards the BitBlt time.
  HDC workDc = nullptr, primaryDc = nullptr;
  s.WorkSurface->GetDC(&workDc);
  s.PrimarySurface->GetDC(&primaryDc);
  for (int i = 0; i < CopyTimingRepeats; i++) {
    BitBlt(workDc, 0, 0, s.ScreenWidth, s.ScreenHeight, primaryDc, 0, 0, SRCCOPY);
  }
  if (primaryDc != nullptr) s.PrimarySurface->ReleaseDC(primaryDc);
  if (workDc != nullptr) s.WorkSurface->ReleaseDC(workDc);
  const int64_t bitBltTime = GetMicrosecondCount(0) - start;

  // A tie goes to BitBlt: 900 against 900 microseconds gives 1.
  UseGdiBitBlt = bitBltTime <= bltFastTime ? 1 : 0;
  WriteAppLogFormat("サーフェス間転送には %s を使用します", UseGdiBitBlt ? "BitBlt" : "BltFast");
  WriteAppLogFormat("BitBlt:%.0lfμs   BltFast:%.0lfμs", static_cast<double>(bitBltTime),
                    static_cast<double>(bltFastTime));
}

// The waits on the display. Each gives up after DisplayWaitLimitMs on the
// millisecond clock, so a display without a vertical blank cannot hold the
// start-up (and the lock) for ever; false then.
class DisplayWaits {
 public:
  explicit DisplayWaits(IDirectDraw7* directDraw) : directDraw_(directDraw) {}

  bool WaitForWrapOrBlank() {
    const uint32_t start = GetMillisecondCountUnlocked(0);
    const DWORD startLine = ScanLine(0);
    DWORD line = startLine;
    while (!InBlank() && (line = ScanLine(line)) >= startLine) {
      // The unsigned difference stays right when the clock wraps: a start of 0xFFFFFFF0 and a
      // reading of 0x10 give 32 ms.
      if (GetMillisecondCountUnlocked(0) - start >= DisplayWaitLimitMs) return false;
    }
    return true;
  }

  // Returns true at once outside the blank, so a caller that needs a whole frame must already be
  // inside it.
  bool WaitForBlankEnd() {
    const uint32_t start = GetMillisecondCountUnlocked(0);
    while (InBlank()) {
      if (GetMillisecondCountUnlocked(0) - start >= DisplayWaitLimitMs) return false;
    }
    return true;
  }

 private:
  bool InBlank() {
    // Starts as FALSE so that a query which writes nothing counts as being outside the blank.
    BOOL inBlank = FALSE;
    directDraw_->GetVerticalBlankStatus(&inBlank);
    return inBlank != FALSE;
  }
  // The line being drawn; `previous` when the display gives none.
  DWORD ScanLine(DWORD previous) {
    DWORD line = 0;
    const HRESULT result = directDraw_->GetScanLine(&line);
    // A blank in progress counts as an answer. If no line was written, the 0 is below every start
    // line except 0 and reads as a wrap.
    return result == DD_OK || result == DDERR_VERTICALBLANKINPROGRESS ? line : previous;
  }

  IDirectDraw7* directDraw_;
};

// Lets three frames pass and stops near the start of a blank, where MeasureFrameTime has to begin.
// The first wait that gives up ends the alignment, so a display without a blank costs one time
// limit here and not seven.
void AlignToDisplay(DisplayWaits& waits) {
  for (int i = 0; i < 3; i++) {
    if (!waits.WaitForWrapOrBlank() || !waits.WaitForBlankEnd()) return;
  }
  waits.WaitForWrapOrBlank();
}

// Frames of four measurements until two agree; FrameTime -1 when no pass of
// the first four agrees or a wait gives up.
void MeasureFrameTime(DisplayWaits& waits) {
  FrameTime = -1;
  int measurements[MeasurementsPerPass] = {0, 0, 0, 0};
  bool timedOut = false;
  // A new pass overwrites the four values of the one before, so only times from the same pass are
  // compared.
  for (int pass = 1; pass <= MeasurementPassLimit && !timedOut; pass++) {
    for (int& m : measurements) {
      const uint32_t start = GetMillisecondCountUnlocked(0);
      // The blank has to end first: from inside it, WaitForWrapOrBlank would return at once and
      // measure nearly nothing. Together the two waits span one frame, about 16 or 17 ms at 60 Hz.
      if (!waits.WaitForBlankEnd() || !waits.WaitForWrapOrBlank()) {
        timedOut = true;
        break;
      }
      m = static_cast<int>(GetMillisecondCountUnlocked(0) - start);
    }
    // A pass cut short by a timeout is not judged, because its remaining slots still hold older
    // values or zeros.
    if (!timedOut && pass < MeasurementPassLimit) {
      FrameTime = PickFrameTime(measurements);
      if (FrameTime != -1) break;
    }
  }
  if (FrameTime == -1) {
    WriteAppLog("１フレームの時間を正常に取得できませんでした\n");
  } else {
    WriteAppLogFormat("１フレーム当たりの時間は %d msecです", FrameTime);
  }
  // These are the values of the last pass; slots never reached before a timeout in the first pass
  // show 0.
  for (int i = 0; i < MeasurementsPerPass; i++) {
    WriteAppLogFormat("\tTri%02d:%d msec", i, measurements[i]);
  }
  PacedWaitTime = PacedWaitTimeFor(FrameTime);
}

void MeasureDisplay() {
  DirectDrawScreenStateRecord& s = DirectDrawScreenState;
  // Skipped for software screens, which are MEMIMGs; UseGdiBitBlt then keeps its earlier value.
  if (!(SoftwareRender == 1 && s.ScreenColorBits != 8)) TimeSurfaceCopyMethods();
  WriteAppLogPiece("スキャンラインの数:%d\n", GetSystemMetrics(SM_CYSCREEN));
  DisplayWaits waits(s.DirectDraw);
  // Without this the first measurement could start in the middle of a frame and come out short.
  AlignToDisplay(waits);
  MeasureFrameTime(waits);
}

int ChangeScreenModeWith(int width, int height, int bits, int force, int refresh) {
  DirectDrawScreenStateRecord& s = DirectDrawScreenState;
  // Graph management's restart forgets the transparent colour.
  const bool later = DirectDrawStarted == 1;
  const uint32_t transColor = DrawState.NewGraphOptions.TransColor;
  // Read before the wanted values are stored, since this copy fills in each -1 and is also the
  // mode to fall back to.
  const ScreenModeValues previous = CurrentModeValues();
  const ScreenModeValues wanted = {width == -1 ? previous.Width : width,
                                   height == -1 ? previous.Height : height,
                                   bits == -1 ? previous.Bits : bits,
                                   refresh == -1 ? previous.Refresh : refresh};
  // With equal values nothing is torn down unless force is set. ChangeRenderMode relies on that:
  // it passes -1 everywhere and force 1 to rebuild the screens in the same mode.
  if (wanted.Width == previous.Width && wanted.Height == previous.Height &&
      wanted.Bits == previous.Bits && wanted.Refresh == previous.Refresh && force == 0) {
    return 0;
  }
  WriteAppLog("画面モード変更処理を開始します\n");
  IndentAppLog();
  // The default font's face, size and thickness are saved here because the graph system is ended
  // and started again below, and they are set again after that.
  const int defaultFont = GetDefaultFont();
  char fontFace[256] = {};
  int fontSize = -1, fontThickness = -1;
  const bool fontRemembered =
      IsFontHandleValid(defaultFont) == 1 &&
      GetFontHandleInfo(fontFace, &fontSize, &fontThickness, defaultFont) == 0;
  // Stored ahead of the check for the object, which is how a mode chosen before start-up is kept
  // for it.
  StoreModeValues(wanted);
  if (s.DirectDraw == nullptr) {
    OutdentAppLog();
    return 0;
  }

  const uint32_t now = GetMillisecondCountUnlocked(0);
  const uint32_t passed = now - LastModeChangeTime;
  // A change 500 ms after the last one sleeps 1560 ms, so the two lie about 2060 ms apart. From
  // 2000 ms on, or when the stored time is 0 because no change has run yet, the sleep is 60 ms.
  Sleep(LastModeChangeTime != 0 && passed < ModeChangeSpacingMs ? ModeChangeSpacedSleepMs - passed
                                                                : ModeChangeSleepMs);
  // Taken after the sleep, so the next spacing counts from the real start of this change.
  LastModeChangeTime = GetMillisecondCountUnlocked(0);

  // The teardown runs from the users down to what they use: graphs, graph system, Direct3D,
  // palette, screen surfaces, and only then the DirectDraw object.
  DeleteAllGraphsUnlocked(0);
  EndGraphSystem();
  G_D3D_End();
  ReleaseScreenPalette();
  ReleaseScreenSurfaces();

  int result;
  if (later) {
    ReplaceDirectDrawObject();
    result = SetLaterDisplayMode(previous);
  } else {
    result = SetFirstDisplayMode(previous);
  }
  // Has to follow the mode setting and come before the rebuild: it stores the depth really in
  // force, which the palette and the surface timing test below.
  UpdateScreenPixelFormat();
  if (GetWindowModeState() == 1) ApplyWindowStyle();
  CreateScreenSurfaces();
  // Direct3D stays down when software rendering is either requested or already active.
  if (SoftwareRenderRequest == 0 && SoftwareRender == 0) G_D3D_Init();
  StartGraphSystem();
  if (fontRemembered) SetDefaultFontSizeThickness(fontFace, fontSize, fontThickness);
  InitScreenLog();
  // Needs both the depth read above and the new surfaces, since it attaches the palette to them.
  CreateScreenPalette();
  MeasureDisplay();
  if (later) DrawState.NewGraphOptions.TransColor = transColor;

  OutdentAppLog();
  WriteAppLog("画面モード変更処理は正常に終了しました\n");
  ProcessMessageUnlocked();
  ResetFlipCounter();
  return result;
}

}  // namespace

int ChangeScreenMode(int width, int height, int colorBits, int force, int refreshRate) {
  return ChangeScreenModeWith(width, height, colorBits, force, refreshRate);
}

int ApplyDisplayMode(IDirectDraw7* directDraw, int desktopWidth, int desktopHeight, int width,
                     int height, int colorBits, int* colorBitsOut, DWORD* flagsOut,
                     int windowMode, int* displayModeChanged, HWND window) {
  WriteAppLogFormat("画面モードの変更処理を開始します %u x %u  %u bit ", width, height,
                    colorBits);
  IndentAppLog();
  const DWORD multithreaded = MultithreadedCooperation ? DDSCL_MULTITHREADED : 0;
  if (multithreaded != 0) WriteAppLog("協調レベルはマルチスレッド対応にします\n");
  if (windowMode == 1) {
    WriteAppLog("ウインドウモードにします\n");
    if (width > desktopWidth || height > desktopHeight) {
      TerminateWithLog("デスクトップ画面のサイズが足りません、ソフトを終了します");
    }
    // The full-screen mode is dropped before DesktopDepth is asked, so the depth found is the
    // desktop's and not that of the mode being left.
    if (*displayModeChanged == 1) {
      WriteAppLog("フルスクリーンモードから抜けます\n");
      directDraw->RestoreDisplayMode();
      *displayModeChanged = 0;
    }
    const int desktopBits = DesktopDepth();
    // Returns before the cooperative level is touched. The fall-backs of SetFirstDisplayMode meet
    // the same desktop, so they are refused here too.
    if (desktopBits == RefusedColorBits) {
      OutdentAppLog();
      return -1;
    }
    if (colorBitsOut != nullptr) *colorBitsOut = desktopBits;
    const DWORD level = DDSCL_NORMAL | multithreaded;
    if (directDraw->SetCooperativeLevel(window, level) != DD_OK) {
      TerminateWithLog("DirectDrawの協調レベルの設定に失敗しました、ソフトを終了します");
    }
    if (flagsOut != nullptr) *flagsOut = level;
  } else {
    if (colorBits == RefusedColorBits) {
      OutdentAppLog();
      return -1;
    }
    WriteAppLog("画面解像度を変更します... ");
    const DWORD level = DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN | multithreaded;
    if (!FullScreenLevelAccepted(directDraw->SetCooperativeLevel(window, level))) {
      TerminateWithLog("DirectDrawの協調レベルの設定に失敗しました、ソフトを終了します");
    }
    // Recorded before the mode is tried, because a refused mode still leaves the window at the
    // exclusive level and RevertDisplayModeAtEnd decides by this flag.
    if (flagsOut != nullptr) *flagsOut = level;
    // A reference to the shared field, so clearing a refused rate outlasts this call.
    int& refresh = DirectDrawScreenState.RefreshRate;
    const DWORD w = static_cast<DWORD>(width), h = static_cast<DWORD>(height);
    const DWORD bits = static_cast<DWORD>(colorBits);
    // The exclusive level had to be set first, as DirectDraw sets full-screen modes only at that
    // level.
    if (directDraw->SetDisplayMode(w, h, bits, static_cast<DWORD>(refresh), 0) != DD_OK) {
      refresh = 0;
      if (directDraw->SetDisplayMode(w, h, bits, 0, 0) != DD_OK) {
        WriteAppLog("画面モードの変更に失敗しました\n");
        OutdentAppLog();
        return -1;
      }
    }
    if (colorBitsOut != nullptr) *colorBitsOut = colorBits;
    *displayModeChanged = 1;
    WriteAppLog("成功しました\n");
  }
  OutdentAppLog();
  WriteAppLog("画面モードの変更は正常に終了しました \n");
  return 0;
}

int UpdateScreenPixelFormat() {
  DirectDrawScreenStateRecord& s = DirectDrawScreenState;
  if (s.DirectDraw != nullptr) {
    DDSURFACEDESC2 mode{};
    // DirectDraw checks the structure's size field, so it is filled in before the call.
    mode.dwSize = sizeof mode;
    s.DirectDraw->GetDisplayMode(&mode);
    s.ScreenPixelFormat = mode.ddpfPixelFormat;
    MakeColorFormatFromPixelFormat(&s.ScreenPixelFormat, &s.ScreenColorFormat);
    WriteAppLog("カラー情報\n");
    IndentAppLog();
    const ColorFormat& f = s.ScreenColorFormat;
    WriteAppLogFormat("A:%08x  B:%08x  G:%08x  B:%08x", f.AM, f.RM, f.GM, f.BM);
    OutdentAppLog();
    // Replaces the requested depth with the one in force.
    s.ScreenColorBits = static_cast<int>(s.ScreenPixelFormat.dwRGBBitCount);
    const DDPIXELFORMAT& p = s.ScreenPixelFormat;
    // Only the masks are compared, not the depth: a 24-bit and a 32-bit mode with 8-bit channels
    // in this order both give kind 2.
    if (p.dwRBitMask == 0xF800 && p.dwGBitMask == 0x07E0 && p.dwBBitMask == 0x001F) {
      s.ScreenFormatKind = 0;
    } else if (p.dwRBitMask == 0x7C00 && p.dwGBitMask == 0x03E0 && p.dwBBitMask == 0x001F) {
      s.ScreenFormatKind = 1;
    } else if (p.dwRBitMask == 0xFF0000 && p.dwGBitMask == 0xFF00 && p.dwBBitMask == 0xFF) {
      s.ScreenFormatKind = 2;
    } else {
      s.ScreenFormatKind = 3;
    }
  }
  return 0;
}

int RevertDisplayModeAtEnd() {
  DirectDrawScreenStateRecord& s = DirectDrawScreenState;
  if (s.DirectDraw == nullptr) return -1;
  // In window mode no display mode was set, so the desktop is left alone. The test needs the flags
  // and the object, so this has to run before the object is released.
  if ((s.CooperativeFlags & DDSCL_EXCLUSIVE) != 0) {
    s.DirectDraw->SetCooperativeLevel(GraphicsWindow, DDSCL_NORMAL);
    s.DirectDraw->RestoreDisplayMode();
  }
  DisplayModeChanged = 0;
  WriteAppLog("画面モードを元に戻す処理は正常に終了しました\n");
  return 0;
}

// The earliest value with an equal wins, not the most frequent: 16, 17, 17, 16 gives 16, and 16,
// 17, 18, 19 gives -1.
int PickFrameTime(const int measurements[4]) {
  for (int i = 0; i < 3; i++) {
    for (int j = i + 1; j < 4; j++) {
      if (measurements[i] == measurements[j]) return measurements[i];
    }
  }
  return -1;
}

// The integer division drops the fraction: 16 ms gives 28 / 3 = 9, and 17 ms gives 30 / 3 = 10.
int PacedWaitTimeFor(int frameTime) { return frameTime == -1 ? -1 : (2 * frameTime - 4) / 3; }
