// Library start-up and end: the file layer, the log, the refusals, the system
// report, COM, the window system, then the services of the other layers; and
// the end of all of them in a fixed order.
#include "core/LibraryStartup.h"

#include "core/AppLog.h"
#include "core/ArchiveFileAccess.h"
#include "core/ComLibrary.h"
#include "core/FileAccess.h"
#include "core/MessagePump.h"
#include "core/ScreenLog.h"
#include "core/StreamFunctions.h"
#include "core/SystemInfo.h"
#include "core/SystemState.h"
#include "core/TempFile.h"
#include "core/TrackedMemory.h"
#include "core/WindowSystem.h"
#include "display/DisplaySeams.h"
#include "host/HostKernel.h"
#include "host/HostWindow.h"
#include "input/Input.h"
#include "net/HTTPDownload.h"
#include "net/NetWork.h"
#include "sound/SoundSeams.h"

namespace {

constexpr int RefusedColorBits = 24;
constexpr int WarmUpGraphSize = 256;

// The desktop's depth counts only in window mode, while the screen's own depth counts in both
// modes. A 24-bit desktop with a 32-bit full-screen mode therefore passes.
bool RefusesColorDepth() {
  return (ReadDesktopColorBits() == RefusedColorBits && SystemState.WindowModeFlag == 1) ||
         GetScreenColorBits() == RefusedColorBits;
}

// A drawable graph made and deleted once, so the first real one finds the
// drawing layer warm; the front buffer is the draw target afterwards.
void MakeWarmUpGraph() {
  // The flag is raised only around the creation, so graphs created later do not inherit it.
  SetNewGraphDrawValid(1);
  const int graph = CreateBlankGraph(WarmUpGraphSize, WarmUpGraphSize);
  SetNewGraphDrawValid(0);
  SetDrawTargetUnlocked(graph);
  // The target leaves the graph before the graph is deleted; otherwise the draw target would name
  // a deleted graph.
  SetDrawTargetUnlocked(DrawTargetFront);
  DeleteGraphHandle(graph, 0);
}

}  // namespace

int StartCoreLayers() {
  if (GetSoftwareRenderRequest() == 1) ChangeRenderMode(0);
  InitArchiveLayer();
  InstallFileAccessTable(nullptr);
  // Read before anything else here can change it; EndLibraryUnlocked goes back to this directory.
  GetFileAccessDirectory(SystemState.StartDirectory);
  // The log has to be open before the colour test, whose refusal is reported through it.
  StartAppLog();

  if (RefusesColorDepth()) {
    WriteAppLog("ＺＫライブラリは２４ビットカラーモードに対応していません\n");
    return -1;
  }

  ReadPerformanceFrequency();
  GatherSystemInfo();
  FillStreamFunctionTables();
  SetRestoreFunction(nullptr);
  return 0;
}

int StartLibraryServices() {
  if (InitHTTPDownload() != 0) return -1;
  if (InitDirectInput() != 0) return -1;
  InitDirectSound();  // the library runs without sound when this fails
  if (SystemState.NoGraphics == 0 && StartGraphicsOnWindow(SystemState.MainWindow) < 0) return -1;
  InitCharCodeBuffer();
  return 0;
}

void FinishStartUp() {
  SystemState.LibraryInitialised = 1;
  SetVSyncWait(1);
  if (SystemState.WindowModeFlag == 0) ForceWindowToForeground(SystemState.MainWindow, 1);
  InitScreenLog();
  SetDrawTargetUnlocked(DrawTargetBack);
  SetDrawTargetUnlocked(DrawTargetFront);
  if (SystemState.NoGraphics == 0) MakeWarmUpGraph();
}

int InitLibraryUnlocked() {
  if (StartCoreLayers() != 0) return -1;  // refused: nothing to end yet
  // The tests stop at the first failure, so the end sequence can run with the later steps never
  // started. The window system comes before the services because graphics and the foreground call
  // need MainWindow.
  if (InitComLibrary() != 0 || StartWindowSystem() != 0 || StartLibraryServices() != 0) {
    EndLibraryUnlocked();
    return -1;
  }
  FinishStartUp();
  return 0;
}

int EndLibraryUnlocked() {
  SystemState.EndState = 1;
  EndScreenLog();
  EndHTTPDownload();
  EndNetWork();
  ReleasePendingPlayHandle();
  EndGraphicsOnWindow();
  EndDirectInput();
  EndDirectSound();
  EndWindowSystem();
  EndComLibrary();
  RunEmptyEndStep();
  SystemState.LibraryInitialised = 0;
  // Messages are pumped until the window procedure has reported the window destroyed or the pump
  // returns non-zero. Without a window nothing would ever report that, so the loop is skipped.
  if (SystemState.MainWindow != nullptr) {
    while (ProcessMessageUnlocked() == 0 && SystemState.WindowDestroyed.load() != 1) {
    }
  }
  SetFileAccessDirectory(SystemState.StartDirectory);
  RemoveLeftoverTempFiles();
  EndArchiveLayer();
  DumpTrackedMemory();
  return 0;
}

int RunEmptyEndStep() { return 0; }

// Windows lets a background thread take the foreground only under conditions. Sharing the input
// state of the current foreground thread and setting the lock timeout to zero lifts them for this
// one call; both are put back afterwards.
void ForceWindowToForeground(HWND window, int topmost) {
  const DWORD windowThread = GetWindowThreadProcessId(window, nullptr);
  const DWORD foregroundThread = GetWindowThreadProcessId(GetForegroundWindow(), nullptr);
  AttachThreadInput(windowThread, foregroundThread, TRUE);
  DWORD timeout = 0;
  SystemParametersInfoA(SPI_GETFOREGROUNDLOCKTIMEOUT, 0, &timeout, 0);
  SystemParametersInfoA(SPI_SETFOREGROUNDLOCKTIMEOUT, 0, nullptr, 0);
  SetForegroundWindow(window);
  // For this setting the value travels in the pointer argument itself, not in memory it points to.
  SystemParametersInfoA(SPI_SETFOREGROUNDLOCKTIMEOUT, 0,
                        reinterpret_cast<void*>(static_cast<uintptr_t>(timeout)), 0);
  AttachThreadInput(windowThread, foregroundThread, FALSE);
  if (topmost == 1) {
    SetWindowPos(SystemState.MainWindow, HWND_TOPMOST, 0, 0, 0, 0,
                 SWP_NOSIZE | SWP_NOMOVE | SWP_NOREDRAW);
  }
}
