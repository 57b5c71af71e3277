/*
 * Keeps the log as fixed rows of text inside the system state and draws them with a font handle of
 * its own. Printing splits text into characters, each character is measured and appended to the
 * current row, and a full row leads to a new one, scrolling when the screen is used up. Drawing
 * goes through the stored rows again each time. The font is created on demand, steered by a lost
 * flag.
 */
#include "core/ScreenLog.h"

#include "core/StringRoutines.h"
#include "core/SystemState.h"
#include "display/DisplaySeams.h"
#include "font/FontHandles.h"
#include "font/StringRendering.h"
#include "render/ColorValues.h"

namespace {

ScreenLog& Screen() { return SystemState.ScreenLogState; }

// Every operation but the start and end starts the log on first use.
bool Started() { return Screen().ScreenLogReady != 0 || InitScreenLog() == 0; }

int VisibleLines() {
  int height = 0;
  GetScreenSizeUnlocked(nullptr, &height);
  const int fontSize = Screen().LogFontSize;
  // A screen 480 high with font size 16 gives 30 rows; a size of 0, before the log has started,
  // gives none instead of a division by zero.
  const int lines = fontSize > 0 ? height / fontSize : 0;
  return lines < ScreenLogLines ? lines : ScreenLogLines;
}

}  // namespace

int InitScreenLog() {
  if (GetDirectDrawInterface() == nullptr || SystemState.MainWindow == nullptr) return -1;
  ScreenLog& s = Screen();
  if (s.ScreenLogReady != 0) return 0;
  // Set before the font is made: EnsureScreenLogFont calls Started, which would otherwise come
  // back here without end.
  s.ScreenLogReady = 1;
  s.LogFontSize = 16;
  s.LogFontHandle = -1;
  s.LogFontLost = 1;
  EnsureScreenLogFont();
  s.ScreenLogShown = 0;
  s.TabWidth = 4;
  s.CurrentLine = 0;
  s.LineColumn = 0;
  s.PixelX = 0;
  FillBytes(s.LineText, 0, sizeof s.LineText);
  return 0;
}

int EndScreenLog() {
  ScreenLog& s = Screen();
  if (s.ScreenLogReady == 0) return 0;
  // A lost flag of 1 means there is no live font behind the handle, so there is nothing to delete.
  if (s.LogFontLost != 1) DeleteFontHandle(s.LogFontHandle);
  s.LogFontLost = 1;
  s.LogFontHandle = -1;
  s.ScreenLogReady = 0;
  return 0;
}

int EnsureScreenLogFont() {
  if (!Started()) return 0;
  ScreenLog& s = Screen();
  if (s.LogFontLost == 1) {
    // A failed creation leaves the handle at -1 and is not tried again.
    s.LogFontHandle = CreateFontToHandleUnlocked(nullptr, s.LogFontSize, 4, 1, -1, -1, -1, -1);
    s.LogFontLost = 0;
    // The flag's address is registered with the font, so a 1 written through it makes the next
    // call here create the font again.
    SetFontLostFlagPtr(s.LogFontHandle, &s.LogFontLost);
  }
  return 0;
}

int NewScreenLogLine() {
  if (!Started()) return 0;
  ScreenLog& s = Screen();
  if (s.CurrentLine + 1 < VisibleLines()) {
    s.CurrentLine++;
  } else {
    // On the last visible row the rows above move up by one instead. With 30 rows, CurrentLine
    // stays 29, 29 x 255 bytes move over row 0, and row 29 is then cleared.
    MoveBytes(s.LineText[0], s.LineText[1],
              static_cast<size_t>(s.CurrentLine) * ScreenLogLineBytes);
  }
  FillBytes(s.LineText[s.CurrentLine], 0, ScreenLogLineBytes);
  s.LineColumn = 0;
  s.PixelX = 0;
  return 0;
}

int PutScreenLogChar(const char* character) {
  if (!Started()) return 0;
  EnsureScreenLogFont();
  ScreenLog& s = Screen();
  const auto* bytes = reinterpret_cast<const unsigned char*>(character);
  // A lead byte at the end of the text stands alone.
  const int length = IsLeadByte(bytes, SystemState.TwoByteMode) && bytes[1] != 0 ? 2 : 1;
  // Measured before either line break, so the width always counts.
  const int width = MeasureStringWithFont(character, length, s.LogFontHandle, 0);
  int screenWidth = 0;
  GetScreenSizeUnlocked(&screenWidth, nullptr);
  // One byte is kept for the NUL: at column 253 a one-byte character still fits, a two-byte one
  // starts a new row.
  if (s.LineColumn + length >= ScreenLogLineBytes || s.PixelX + width >= screenWidth) {
    NewScreenLogLine();
  }
  s.PixelX += width;
  char* line = s.LineText[s.CurrentLine];
  CopyBytes(line + s.LineColumn, character, static_cast<size_t>(length));
  line[s.LineColumn + length] = '\0';
  s.LineColumn += length;
  return length;
}

int PrintToScreenLog(const char* text) {
  if (!Started()) return 0;
  const ScreenLog& s = Screen();
  for (const char* p = text; *p != '\0';) {
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c == '\t') {
      // A TAB is a fixed number of blanks, not a jump to the next tab stop.
      for (int i = 0; i < s.TabWidth; i++) PutScreenLogChar(" ");
      p++;
    } else if (c == '\n') {
      NewScreenLogLine();
      p++;
    } else if (c == 7 || c == 8 || c == 11 || c == 12 || c == 13 || c == '?') {
      p++;
    } else {
      const int taken = PutScreenLogChar(p);
      // Nothing is taken when the log cannot start; stepping one byte anyway lets the loop reach
      // the end of the text.
      p += taken > 0 ? taken : 1;
    }
  }
  return 0;
}

int ResetScreenLogText() {
  if (!Started()) return 0;
  ScreenLog& s = Screen();
  FillBytes(s.LineText, 0, sizeof s.LineText);
  s.CurrentLine = 0;
  s.LineColumn = 0;
  s.PixelX = 0;
  return 0;
}

int DrawScreenLog() {
  if (!Started()) return 0;
  EnsureScreenLogFont();
  const ScreenLog& s = Screen();
  const uint32_t white = MakeScreenColorUnlocked(255, 255, 255);
  const uint32_t black = MakeScreenColorUnlocked(0, 0, 0);
  const int lines = VisibleLines();
  for (int i = 0; i < lines; i++) {
    if (s.LineText[i][0] == '\0') continue;
    // The height follows the row index, so skipped empty rows still leave their gap: row 3 is
    // drawn at 48 with size 16.
    DrawStringWithFontUnlocked(0, i * s.LogFontSize, s.LineText[i], white, s.LogFontHandle, black,
                               0);
  }
  return 0;
}

int GetScreenLogShown() { return Screen().ScreenLogShown; }

int ClearScreenLogUnlocked() {
  ResetScreenLogText();
  Screen().ScreenLogShown = 0;
  return 0;
}
