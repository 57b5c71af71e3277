#include "core/AppLog.h"

#include <climits>
#include <cstdarg>
#include <cstring>

#include "core/ApiLock.h"
#include "core/LibraryStartup.h"
#include "core/StringRoutines.h"
#include "core/SystemState.h"
#include "core/TimeClocks.h"
#include "core/TrackedMemory.h"
#include "host/HostKernel.h"

namespace {

constexpr int FormatBufferBytes = 1024;
// Texts up to this length are converted on the stack; the converted text
// needs at most twice the length plus the terminator.
constexpr size_t LocalTextLimit = 255;

AppLogSettings& Log() { return SystemState.AppLog; }

bool EndsWithSeparator(const char* path, size_t length) {
  const char* last = path + length - 1;
  return FindLastByte(path, '\\') == last || FindLastByte(path, '/') == last;
}

// The log file's full name: the start directory joined with LogFileName, or
// the bare name while no start directory is known (the current directory is
// the start directory then). False when it does not fit.
bool BuildLogFilePath(char* out, size_t size) {
  const char* directory = SystemState.StartDirectory;
  const char* name = Log().LogFileName;
  const size_t directoryLength = std::strlen(directory);
  const size_t nameLength = std::strlen(name);
  const bool separator = directoryLength > 0 && !EndsWithSeparator(directory, directoryLength);
  if (directoryLength + (separator ? 1 : 0) + nameLength + 1 > size) return false;
  CopyString(out, directory);
  if (separator) AppendString(out, "\\");
  AppendString(out, name);
  return true;
}

// LF becomes CR LF up to the first LF that already follows a CR; from there
// on the text is copied unchanged. The search steps over two-byte characters.
void ConvertLineEnds(const char* text, char* out) {
  const char* rest = text;
  for (;;) {
    const char* lf = FindFirstByte(rest, '\n');
    if (lf == nullptr || (lf != text && lf[-1] == '\r')) {
      CopyString(out, rest);
      return;
    }
    const size_t run = static_cast<size_t>(lf - rest);
    CopyBytes(out, rest, run);
    out += run;
    *out++ = '\r';
    *out++ = '\n';
    rest = lf + 1;
  }
}

void WriteToFile(HANDLE file, const char* text) {
  DWORD written = 0;
  WriteFile(file, text, static_cast<DWORD>(std::strlen(text)), &written, nullptr);
}

// Sends the converted text to the debugger output and, with the stamp and
// the indentation for a new line, to the log file.
void EmitText(const char* converted, bool endsWithLineEnd) {
  if (SystemState.UserWindowMode != 0) {
    OutputDebugStringA(converted);
    return;
  }
  AppLogSettings& log = Log();
  if (log.LogOff == 1 || SystemState.StartDirectory[0] == '\0') return;
  char path[sizeof SystemState.StartDirectory + sizeof log.LogFileName + 1];
  if (!BuildLogFilePath(path, sizeof path)) return;
  HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  SetFilePointer(file, 0, nullptr, FILE_END);
  if (log.MidLine == 0) {
    if (log.NoTimeStamp != 1) {
      char stamp[16];
      FormatString(stamp, sizeof stamp, "%d:", static_cast<int>(timeGetTime() - log.StartTime));
      WriteToFile(file, stamp);
    }
    if (log.IndentLevel > 0) {
      char tabs[AppLogIndentLimit + 1];
      const int count = log.IndentLevel < AppLogIndentLimit ? log.IndentLevel : AppLogIndentLimit;
      FillBytes(tabs, '\t', static_cast<size_t>(count));
      tabs[count] = '\0';
      WriteToFile(file, tabs);
      OutputDebugStringA(tabs);
    }
  }
  WriteToFile(file, converted);
  OutputDebugStringA(converted);
  // An empty text leaves the line open: a stamp may just have been written.
  log.MidLine = endsWithLineEnd ? 0 : 1;
  CloseHandle(file);
}

}  // namespace

int StartAppLog() {
  AppLogSettings& log = Log();
  if (log.LogOff == 1 || SystemState.UserWindowMode == 1) return 1;
  if (log.DateNamedFile == 1) {
    LocalDateTime now{};
    GetLocalDateTime(&now);
    const int parts[6] = {now.Year, now.Month, now.Day, now.Hour, now.Minute, now.Second};
    CopyString(log.LogFileName, "AppLog");
    char digits[16];
    for (int i = 0; i < 6; i++) {
      if (i > 0) AppendString(log.LogFileName, "_");
      AppendString(log.LogFileName, FormatIntInRadix(parts[i], digits, 10));
    }
    AppendString(log.LogFileName, ".txt");
  } else {
    CopyString(log.LogFileName, "AppLog.txt");
  }
  char path[sizeof SystemState.StartDirectory + sizeof log.LogFileName + 1];
  if (BuildLogFilePath(path, sizeof path)) {
    DeleteFileA(path);
    HANDLE file =
        CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  }
  log.IndentLevel = 0;
  log.MidLine = 0;
  log.StartTime = timeGetTime();
  return 1;
}

int WriteAppLog(const char* text) {
  const size_t length = std::strlen(text);
  char local[LocalTextLimit * 2 + 1];
  char* converted = local;
  void* block = nullptr;
  if (length > LocalTextLimit) {
    // Without the block this call writes nothing: the text never goes
    // into the local buffer.
    if (length > (static_cast<size_t>(INT_MAX) - 1) / 2) return -1;
    block = AllocTrackedMemory(static_cast<int>(length * 2 + 1), nullptr, -1);
    if (block == nullptr) return -1;
    converted = static_cast<char*>(block);
  }
  ConvertLineEnds(text, converted);
  EmitText(converted, length > 0 && text[length - 1] == '\n');
  if (block != nullptr) FreeTrackedMemory(block);
  return -1;
}

int WriteAppLogFormat(const char* format, ...) {
  char buffer[FormatBufferBytes];
  va_list args;
  va_start(args, format);
  // One byte stays free for the line end.
  FormatStringV(buffer, sizeof buffer - 1, format, args);
  va_end(args);
  AppendString(buffer, "\n");
  return WriteAppLog(buffer);
}

int IndentAppLog() {
  if (Log().IndentLevel < INT_MAX) Log().IndentLevel++;
  return 0;
}

int OutdentAppLog() {
  if (Log().IndentLevel > 0) Log().IndentLevel--;
  return 0;
}

int SetAppLogEnabledUnlocked(int enabled) {
  Log().LogOff = enabled == 0 ? 1 : 0;
  return 0;
}

void TerminateWithLog(const char* text) {
  WriteAppLog(text);
  WriteAppLog("\n");
  EndLibraryUnlocked();
  DestroyApiLock();
  ExitProcess(static_cast<UINT>(-1));
}

void TerminateWithLogFormat(const char* format, ...) {
  char buffer[FormatBufferBytes];
  va_list args;
  va_start(args, format);
  FormatStringV(buffer, sizeof buffer, format, args);
  va_end(args);
  TerminateWithLog(buffer);
}
