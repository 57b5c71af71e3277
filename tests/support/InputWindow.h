// The library's main window made as start-up makes it, with COM started and
// the log in a fresh folder, so the input layer runs without the rest of the
// library. Going away it ends DirectInput, the window and COM, and forgets
// the DirectInput stand-in's failures, scripted pads and effect record.
#pragma once

#include <string>

#include "host/WinTypes.h"
#include "support/LogFolder.h"

class InputWindow {
 public:
  InputWindow();
  ~InputWindow();
  InputWindow(const InputWindow&) = delete;
  InputWindow& operator=(const InputWindow&) = delete;

  HWND Window() const;
  // Message-pump passes: injected input arrives with them.
  void Pump(int passes = 5) const;
  // The log so far, stamps masked.
  std::string Log() const;

 private:
  LogFolder log_;
};
