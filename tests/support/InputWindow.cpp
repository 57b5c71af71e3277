/*
 * Makes a main window for the tests by filling the global SystemState record, creating the window
 * and pumping messages, then undoes this in the destructor. The log folder member is built first,
 * so the log is running before the window exists. Window() reads the global record, so two of
 * these objects alive at once would share and overwrite one state.
 */
#include "support/InputWindow.h"

#include <stdexcept>

#include "core/MainWindow.h"
#include "core/MessagePump.h"
#include "core/SystemState.h"
#include "host/HostDirectInputFake.h"
#include "host/HostKernel.h"
#include "host/HostWindow.h"
#include "input/InputDevices.h"

namespace {

// What an earlier window left in this thread's queue (its quit message).
void DropQueuedMessages() {
  MSG m;
  while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
  }
}

}  // namespace

InputWindow::InputWindow() {
  DropQueuedMessages();
  SystemStateRecord& s = SystemState;
  s.WindowModeFlag = 1;
  s.WindowScale = 1.0;
  s.MainThreadId = GetCurrentThreadId();
  s.DesktopWidth = GetSystemMetrics(SM_CXSCREEN);
  s.DesktopHeight = GetSystemMetrics(SM_CYSCREEN);
  s.TwoByteMode = 1;
  s.WindowDestroyed = 0;
  s.WindowClosing = 0;
  s.EndState = 0;
  s.WindowShownOnce = 0;
  // Stays 1 through creation, the first passes and the fit to the screen size; the last passes run
  // with it cleared.
  s.WindowCreating = 1;
  CoInitialize(nullptr);
  if (CreateMainWindow() != 0) throw std::runtime_error("no main window");
  s.WindowActive = 1;
  Pump(10);
  FitWindowToScreenSize();
  s.WindowCreating = 0;
  Pump(10);
}

InputWindow::~InputWindow() {
  EndDirectInput();
  SystemState.EndState = 1;
  if (IsWindow(SystemState.MainWindow)) DestroyWindow(SystemState.MainWindow);
  // A window class can be unregistered only once its windows are gone, so this follows
  // DestroyWindow.
  UnregisterClassA(MainWindowClassName, nullptr);
  SystemState.MainWindow = nullptr;
  SystemState.WindowActive = 1;
  DropQueuedMessages();
  CoUninitialize();
  HostResetDirectInputCalls();
  HostRemoveScriptedPads();
  HostClearDirectInputEffectLog();
}

HWND InputWindow::Window() const { return SystemState.MainWindow; }

void InputWindow::Pump(int passes) const {
  for (int i = 0; i < passes; ++i) ProcessMessageUnlocked();
}

std::string InputWindow::Log() const { return LogFolder::MaskStamps(log_.Read()); }
