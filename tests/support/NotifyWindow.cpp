/*
 * Registers a window class named after the process, so that parallel test runs do not share it,
 * and opens one small popup of it. The destructor removes the window first, since a class with a
 * live window cannot be unregistered.
 */
#include "support/NotifyWindow.h"

#include <unistd.h>

#include <string>

NotifyWindow::NotifyWindow() : className_("ZkNotifyTest" + std::to_string(getpid())) {
  WNDCLASSEXA c{};
  c.cbSize = sizeof c;
  c.lpfnWndProc = DefWindowProcA;
  c.lpszClassName = className_.c_str();
  RegisterClassExA(&c);
  window_ = CreateWindowExA(0, className_.c_str(), "n", WS_POPUP, 0, 0, 8, 8, nullptr, nullptr, nullptr, nullptr);
}

NotifyWindow::~NotifyWindow() {
  if (window_ != nullptr) DestroyWindow(window_);
  UnregisterClassA(className_.c_str(), nullptr);
}

bool NotifyWindow::Take(UINT message, MSG* out) const {
  // The message is both ends of the filter, so others stay queued.
  return PeekMessageA(out, window_, message, message, PM_REMOVE) != FALSE;
}
