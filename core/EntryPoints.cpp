// The public entry points: each takes the library lock, calls its internal
// function with the same arguments, releases the lock and returns the result
// unchanged. They check nothing themselves. The few without the lock touch
// only what is passed to them, or loop over locked entry points.
#include <cstdarg>

#include "ZkLib.h"
#include "core/ApiLock.h"
#include "core/AppLog.h"
#include "core/LibraryStartup.h"
#include "core/MainWindow.h"
#include "core/MessagePump.h"
#include "core/RandomNumbers.h"
#include "core/ScreenLog.h"
#include "core/StringRoutines.h"
#include "core/TimeClocks.h"
#include "core/Waits.h"
#include "display/ClipRect.h"
#include "display/DisplaySeams.h"
#include "font/FontHandles.h"
#include "input/Input.h"
#include "render/ColorValues.h"
#include "sound/SoundSeams.h"

namespace {

constexpr int PrintfBufferBytes = 1024;

// Arguments are taken by value, so pointers are copied and what they point to stays the caller's.
// The function arrives as a deduced pointer: it must not be overloaded, its default arguments do
// not apply, and it must return a value, as a void result could not be stored.
template <typename Function, typename... Arguments>
auto Locked(Function function, Arguments... arguments) {
  EnterApiLock();
  // Held in a local because the lock has to be released between the call and the return.
  auto result = function(arguments...);
  LeaveApiLock();
  return result;
}

}  // namespace

int32_t InitLibrary(void) { return Locked(InitLibraryUnlocked); }

int32_t EndLibrary(void) {
  // Locked has released the lock by the time it returns, which is what allows DestroyApiLock
  // below; destroying it inside EndLibraryUnlocked would leave LeaveApiLock without a lock to
  // release. No other thread may be inside a locked call at this point, as the destruction itself
  // is unguarded.
  const int result = Locked(EndLibraryUnlocked);
  DestroyApiLock();  // the next locked call creates it afresh
  return result;
}

int32_t ProcessMessage(void) { return Locked(ProcessMessageUnlocked); }
int32_t ChangeWindowMode(int32_t windowMode) {
  return Locked(ChangeWindowModeUnlocked, windowMode);
}
int32_t SetWindowTitle(const char* title) { return Locked(SetWindowTitleUnlocked, title); }
int32_t SetRunWhileInactive(int32_t flag) { return Locked(SetRunWhileInactiveUnlocked, flag); }
int32_t SetWindowIconResource(int32_t iconId) {
  return Locked(SetWindowIconResourceUnlocked, iconId);
}
int32_t ShowMouseCursor(int32_t show) { return Locked(ShowMouseCursorUnlocked, show); }

int32_t SetAppLogEnabled(int32_t enabled) { return Locked(SetAppLogEnabledUnlocked, enabled); }
int32_t ClearScreenLog(void) { return Locked(ClearScreenLogUnlocked); }

// Whatever is stored through the two pointers reaches the caller's variables with the lock still
// held. Position and buttons are separate locked calls, so another thread can change the input
// state between them.
int32_t GetMousePosition(int32_t* x, int32_t* y) { return Locked(GetMousePositionUnlocked, x, y); }
int32_t GetMouseButtons(void) { return Locked(GetMouseButtonsUnlocked); }
int32_t CheckKeyDown(int32_t keyCode) { return Locked(CheckKeyDownUnlocked, keyCode); }
int32_t CheckAnyInput(void) { return Locked(CheckAnyInputUnlocked); }

// The waits pump through the locked entry points themselves.
int32_t WaitMilliseconds(int32_t milliseconds) { return WaitMillisecondsUnlocked(milliseconds); }
// Holding the lock here would shut other threads out for the whole wait; this way it is taken and
// released with each locked entry point the loop calls.
int32_t WaitForKeyPress(void) { return WaitForKeyPressUnlocked(); }
int32_t GetMillisecondCount(int32_t useTimeStampCounter) {
  return Locked(GetMillisecondCountUnlocked, useTimeStampCounter);
}
int32_t GetRandomValue(int32_t maximum) { return Locked(GetRandomValueUnlocked, maximum); }

int32_t GetScreenSize(int32_t* width, int32_t* height) {
  return Locked(GetScreenSizeUnlocked, width, height);
}
// The lock covers fetching the pointer, not the caller's later reads through it.
const DDPIXELFORMAT* GetScreenPixelFormat(void) { return Locked(GetScreenPixelFormatUnlocked); }
uint32_t MakeScreenColor(int32_t red, int32_t green, int32_t blue) {
  return Locked(MakeScreenColorUnlocked, red, green, blue);
}
// The result goes into the caller's own structure, so threads that share one must keep apart
// themselves.
int32_t MakeColorFormat(ColorFormat* format, int32_t bitDepth, uint32_t redMask, uint32_t greenMask,
                        uint32_t blueMask, uint32_t alphaMask) {
  return MakeColorFormatUnlocked(format, bitDepth, redMask, greenMask, blueMask, alphaMask);
}
int32_t MakeDirectDrawPixelFormat(DDPIXELFORMAT* format, int32_t bitCount, uint32_t redMask,
                                  uint32_t greenMask, uint32_t blueMask, uint32_t alphaMask) {
  return MakeDirectDrawPixelFormatUnlocked(format, bitCount, redMask, greenMask, blueMask,
                                           alphaMask);
}
int32_t PresentScreen(void) { return Locked(PresentScreenUnlocked); }

int32_t DeleteAllGraphs(int32_t logFlag) { return Locked(DeleteAllGraphsUnlocked, logFlag); }
int32_t LoadFileToGraph(const char* fileName) { return Locked(LoadFileToGraphUnlocked, fileName); }
int32_t LoadFileToDivGraph(const char* fileName, int32_t totalCount, int32_t columns, int32_t rows,
                           int32_t pieceWidth, int32_t pieceHeight, int32_t* handles) {
  return Locked(LoadFileToDivGraphUnlocked, fileName, totalCount, columns, rows, pieceWidth,
                pieceHeight, handles);
}
int32_t ClearDrawTarget(void) { return Locked(ClearDrawTargetUnlocked); }
int32_t DrawGraphAt(int32_t x, int32_t y, int32_t graph, int32_t transparentFlag) {
  return Locked(DrawGraphAtUnlocked, x, y, graph, transparentFlag);
}
int32_t DrawGraphStretched(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t graph,
                           int32_t transparentFlag) {
  return Locked(DrawGraphStretchedUnlocked, x1, y1, x2, y2, graph, transparentFlag);
}
int32_t DrawRectangle(int32_t x1, int32_t y1, int32_t x2, int32_t y2, uint32_t color,
                      int32_t fillFlag) {
  return Locked(DrawRectangleUnlocked, x1, y1, x2, y2, color, fillFlag);
}
int32_t DrawStringAt(int32_t x, int32_t y, const char* text, uint32_t color, uint32_t edgeColor) {
  return Locked(DrawStringAtUnlocked, x, y, text, color, edgeColor);
}
int32_t DrawStringWithFont(int32_t x, int32_t y, const char* text, uint32_t color, int32_t font,
                           uint32_t edgeColor, int32_t verticalFlag) {
  // The font stands between the two colours here, while DrawStringAt has them side by side;
  // integer conversions would let a swap compile.
  return Locked(DrawStringWithFontUnlocked, x, y, text, color, font, edgeColor, verticalFlag);
}

// Formats before taking the lock; the text is cut at 1,023 bytes.
int32_t DrawStringPrintf(int32_t x, int32_t y, uint32_t color, const char* format, ...) {
  // On the stack, so each call has its own text and the formatting needs no lock.
  char text[PrintfBufferBytes];
  va_list arguments;
  va_start(arguments, format);
  FormatStringV(text, sizeof text, format, arguments);
  va_end(arguments);
  const char* drawn = text;
  // The text moves ahead of the colour, since format has to be the last named parameter above. The
  // edge colour is fixed at 0; a text that needs another goes through DrawStringAt or
  // DrawStringWithFont.
  return Locked(DrawStringAtUnlocked, x, y, drawn, color, 0u);
}

// The lock spans one call. A blend mode set here and the draw meant to use it are two calls, and
// another thread can set a different mode in between.
int32_t SetBlendMode(int32_t blendMode, int32_t parameter) {
  return Locked(SetBlendModeUnlocked, blendMode, parameter);
}
int32_t SetDrawTarget(int32_t target) { return Locked(SetDrawTargetUnlocked, target); }
int32_t SetTransparentColor(int32_t red, int32_t green, int32_t blue) {
  return Locked(SetTransparentColorUnlocked, red, green, blue);
}
int32_t ClipRect(RECT* rect, const RECT* clip) { return ClipRectUnlocked(rect, clip); }

int32_t CreateFontToHandle(const char* faceName, int32_t size, int32_t thickness, int32_t fontType,
                           int32_t charset, int32_t edgeSize, int32_t slot, int32_t checkId) {
  // Seven int32_t values in a row: a swapped pair would still compile, so keep the order in step
  // with the internal function.
  return Locked(CreateFontToHandleUnlocked, faceName, size, thickness, fontType, charset, edgeSize,
                slot, checkId);
}

int32_t LoadMusicMem(const char* fileName) { return Locked(LoadMusicMemUnlocked, fileName); }
int32_t PlayMusicHandle(int32_t music, int32_t playType) {
  return Locked(PlayMusicHandleUnlocked, music, playType);
}
