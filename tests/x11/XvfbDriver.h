// Drives a program's window on a private X server: Xvfb on a free display,
// the program as a child process with that display, the window found by its
// title, pointer moves and button presses through XTest, and the client area
// read back with XGetImage.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct RgbPixel {
  uint8_t R, G, B;
};

// A copy of a window's client area.
struct ClientImage {
  int Width = 0;
  int Height = 0;
  std::vector<RgbPixel> Pixels;  // rows top first

  RgbPixel At(int x, int y) const { return Pixels[static_cast<size_t>(y) * Width + x]; }
  bool SavePng(const std::string& path) const;
};

class XvfbDriver {
 public:
  // Starts Xvfb (1024x768, depth 24) on a display it picks itself.
  XvfbDriver();
  ~XvfbDriver();
  XvfbDriver(const XvfbDriver&) = delete;
  XvfbDriver& operator=(const XvfbDriver&) = delete;

  bool Ok() const { return display_ != nullptr; }
  const std::string& DisplayName() const { return name_; }

  // Starts `program` in `folder` with the test's environment, changed by
  // `environment` (NAME=value sets, a bare NAME takes the variable out) and
  // DISPLAY, its standard error into `errorFile` when one is named. False
  // when it cannot be started.
  bool StartProgram(const std::string& program, const std::string& folder,
                    std::vector<std::string> environment, const std::string& errorFile = "");
  // Waits for the program to end; its exit status, or -1 when it did not
  // exit normally or not within the time.
  int WaitForExit(std::chrono::milliseconds timeout);
  bool ProgramRunning();

  // Finds the top-level window whose UTF-8 title is `title`, gives it the
  // input focus and notes where its client area lies on the screen. A
  // program may make its window anew while it starts: find it again once it
  // shows what is expected.
  bool FindWindow(const std::string& utf8Title, std::chrono::milliseconds timeout);
  // The X window the last FindWindow found.
  unsigned long WindowId() const { return window_; }

  // Pointer and buttons (1 left, 3 right), in client coordinates.
  void MovePointer(int x, int y);
  void Click(int button, std::chrono::milliseconds hold = std::chrono::milliseconds(100));
  // A key (an X keysym) held down or let go.
  void Key(unsigned long keysym, bool down);
  // Sends WM_DELETE_WINDOW, as a window manager does for the close box.
  void RequestClose();

  ClientImage Capture(int width, int height);

  // Captures until `condition` holds on the image or the time runs out; the
  // image last captured is left in `image`.
  bool WaitFor(const std::function<bool(const ClientImage&)>& condition, ClientImage* image,
               std::chrono::milliseconds timeout, int width = 640, int height = 480);

 private:
  pid_t server_ = -1;
  pid_t program_ = -1;
  void* display_ = nullptr;  // Display*
  std::string name_;
  std::string title_;
  unsigned long window_ = 0;
  int exitStatus_ = -1;
  int originX_ = 0;
  int originY_ = 0;
};
