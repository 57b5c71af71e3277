// A bare host window for tests that need a window to post to.
#pragma once

#include <string>

#include "host/HostWindow.h"

class NotifyWindow {
 public:
  NotifyWindow();
  ~NotifyWindow();
  NotifyWindow(const NotifyWindow&) = delete;
  NotifyWindow& operator=(const NotifyWindow&) = delete;
  HWND Handle() const { return window_; }
  // Takes the next queued `message` of the window; false when none waits.
  bool Take(UINT message, MSG* out) const;

 private:
  std::string className_;
  HWND window_ = nullptr;
};
