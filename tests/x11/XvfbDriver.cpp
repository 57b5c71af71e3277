/*
 * Runs the test's private X server and the program under test as two child processes. The
 * constructor learns the display number from Xvfb through a pipe and opens its own connection.
 * StartProgram() hands that display to the child, and FindWindow() stores the window and its
 * origin on the screen. Pointer moves and captures add that origin to client coordinates, so
 * FindWindow() has to succeed before them, and Ok() has to be true before X calls, which use the
 * connection unchecked. Input calls end in XSync, so the server has handled the event when they
 * return.
 */
#include "XvfbDriver.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <png.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <thread>

extern char** environ;

namespace {

// The header holds the connection as void*, so code that includes it needs no Xlib headers.
Display* AsDisplay(void* d) { return static_cast<Display*>(d); }

// Every X error is reported as a failed call, not the end of the test.
int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// Gives an empty string when the property is missing, has another type or the window is already
// gone.
std::string WindowTitle(Display* display, Window window) {
  Atom netName = XInternAtom(display, "_NET_WM_NAME", False);
  Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string title;
  // The length 1024 counts 32-bit units, so up to 4096 bytes of title are read; count comes back
  // in bytes for this 8-bit property.
  if (XGetWindowProperty(display, window, netName, 0, 1024, False, utf8, &type, &format, &count, &after,
                         &data) == Success &&
      data != nullptr) {
    title.assign(reinterpret_cast<char*>(data), count);
    XFree(data);
  }
  return title;
}

// Searches depth first and stops at the first viewable window with the title. A window with the
// right title that is not mapped is searched for children instead of being returned. 0 means
// nothing was found or the tree could not be read.
Window FindByTitle(Display* display, Window parent, const std::string& title) {
  Window root = 0, parentOut = 0, *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, parent, &root, &parentOut, &children, &count)) return 0;
  Window found = 0;
  for (unsigned int k = 0; k < count && found == 0; ++k) {
    XWindowAttributes attributes;
    if (WindowTitle(display, children[k]) == title && XGetWindowAttributes(display, children[k], &attributes) &&
        attributes.map_state == IsViewable) {
      found = children[k];
    } else {
      found = FindByTitle(display, children[k], title);
    }
  }
  if (children) XFree(children);
  return found;
}

}  // namespace

bool ClientImage::SavePng(const std::string& path) const {
  FILE* out = std::fopen(path.c_str(), "wb");
  if (!out) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  // libpng reports an error by jumping back here with a non-zero value; ok then becomes false and
  // control falls through to the cleanup below.
  bool ok = png && info && setjmp(png_jmpbuf(png)) == 0;
  if (ok) {
    png_init_io(png, out);
    png_set_IHDR(png, info, Width, Height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < Height; ++y) {
      // RgbPixel is three bytes in R, G, B order, so a row of Pixels already has the layout libpng
      // expects.
      png_write_row(png, reinterpret_cast<png_const_bytep>(&Pixels[static_cast<size_t>(y) * Width]));
    }
    png_write_end(png, nullptr);
  }
  png_destroy_write_struct(&png, &info);
  // fclose comes first in the test so that the file is closed even after a libpng error; it also
  // flushes, so a full disk counts as failure.
  return std::fclose(out) == 0 && ok;
}

// A failure at any step leaves display_ null, which Ok() reports; server_ keeps the pid of a
// started Xvfb for the destructor to end.
XvfbDriver::XvfbDriver() {
  int ready[2];
  if (pipe(ready) != 0) return;
  server_ = fork();
  if (server_ == 0) {
    // Xvfb is told to write to descriptor 3, which may already be one of the pipe's ends. With a
    // pipe of 3 and 4, the read end 3 is left for dup2 to replace, and 4 is closed once copied.
    if (ready[0] != 3) close(ready[0]);
    if (ready[1] != 3) {
      dup2(ready[1], 3);
      close(ready[1]);
    }
    execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten", "tcp", "-noreset",
           static_cast<char*>(nullptr));
    _exit(127);
  }
  // With the parent's write end closed, a server that dies early gives end of file at once instead
  // of a wait for the timeout.
  close(ready[1]);
  if (server_ < 0) {
    close(ready[0]);
    return;
  }
  // Xvfb writes the display number once it accepts clients.
  std::string number;
  // The 30 seconds apply to each byte, not to the whole number; reading "99" and a newline gives
  // the name ":99".
  pollfd readable{ready[0], POLLIN, 0};
  char c = 0;
  while (poll(&readable, 1, 30000) == 1 && read(ready[0], &c, 1) == 1 && c != '\n') number += c;
  close(ready[0]);
  if (number.empty()) return;
  name_ = ":" + number;
  XSetErrorHandler(IgnoreXError);
  display_ = XOpenDisplay(name_.c_str());
  int event = 0, error = 0, major = 0, minor = 0;
  // Pointer and key input need XTest, so a server without it counts as not usable.
  if (display_ && !XTestQueryExtension(AsDisplay(display_), &event, &error, &major, &minor)) {
    XCloseDisplay(AsDisplay(display_));
    display_ = nullptr;
  }
}

XvfbDriver::~XvfbDriver() {
  // ProgramRunning() reaps a child that has ended and clears its pid, so the signal goes only to
  // one still waiting to be collected.
  if (program_ > 0 && ProgramRunning()) {
    kill(program_, SIGKILL);
    waitpid(program_, nullptr, 0);
  }
  // The connection closes before the server is ended, because Xlib exits the process when it finds
  // its server gone.
  if (display_) XCloseDisplay(AsDisplay(display_));
  if (server_ > 0) {
    kill(server_, SIGTERM);
    waitpid(server_, nullptr, 0);
  }
}

bool XvfbDriver::StartProgram(const std::string& program, const std::string& folder,
                              std::vector<std::string> environment, const std::string& errorFile) {
  environment.push_back("DISPLAY=" + name_);
  std::vector<std::string> names, all;
  for (const std::string& entry : environment) {
    const size_t equals = entry.find('=');
    // The name keeps its '=' so that "HOME" replaces "HOME=/root" but not "HOMEPAGE=x". A bare
    // NAME is matched the same way and then not added back below.
    names.push_back(equals == std::string::npos ? entry + "=" : entry.substr(0, equals + 1));
  }
  for (char** e = environ; *e; ++e) {
    bool replaced = false;
    for (const std::string& name : names) replaced = replaced || std::strncmp(*e, name.c_str(), name.size()) == 0;
    if (!replaced) all.push_back(*e);
  }
  for (const std::string& entry : environment) {
    if (entry.find('=') != std::string::npos) all.push_back(entry);
  }
  std::vector<char*> envp;
  // These pointers lead into the strings of all, which must not change from here to execve.
  for (std::string& entry : all) envp.push_back(entry.data());
  envp.push_back(nullptr);
  program_ = fork();
  if (program_ == 0) {
    // After this, relative paths of the program and the error file are resolved against folder.
    // Status 126 tells of a failed setup and 127 of a failed execve; both show up through
    // WaitForExit().
    if (chdir(folder.c_str()) != 0) _exit(126);
    if (!errorFile.empty()) {
      const int error = open(errorFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (error < 0 || dup2(error, 2) < 0) _exit(126);
      close(error);
    }
    char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
    execve(program.c_str(), argv, envp.data());
    _exit(127);
  }
  return program_ > 0;
}

// Polls without blocking and collects the child once it has ended. This is where exitStatus_ is
// set: the exit code, or -1 after a signal. Clearing program_ keeps later calls from waiting on a
// pid that may be reused.
bool XvfbDriver::ProgramRunning() {
  if (program_ <= 0) return false;
  int status = 0;
  const pid_t done = waitpid(program_, &status, WNOHANG);
  if (done == 0) return true;
  exitStatus_ = done == program_ && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  program_ = -1;
  return false;
}

// Checks the program before the clock, so a zero timeout still returns the status of one that has
// ended. On a timeout the program keeps running.
int XvfbDriver::WaitForExit(std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  while (ProgramRunning()) {
    if (std::chrono::steady_clock::now() > end) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return exitStatus_;
}

// Searches at least once, even with a zero timeout, and remembers the title so that RequestClose()
// can search again.
bool XvfbDriver::FindWindow(const std::string& utf8Title, std::chrono::milliseconds timeout) {
  Display* display = AsDisplay(display_);
  title_ = utf8Title;
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    window_ = FindByTitle(display, DefaultRootWindow(display), utf8Title);
    Window child = 0;
    // The window can vanish between the search and this call; the translation then fails and the
    // loop tries again.
    if (window_ != 0 && XTranslateCoordinates(display, window_, DefaultRootWindow(display), 0, 0, &originX_,
                                              &originY_, &child)) {
      // No window manager runs: the harness gives the focus itself.
      XSetInputFocus(display, window_, RevertToParent, CurrentTime);
      XSync(display, False);
      return true;
    }
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

void XvfbDriver::MovePointer(int x, int y) {
  Display* display = AsDisplay(display_);
  // With the window at (100, 50), client point (10, 20) becomes screen point (110, 70). Screen -1
  // means the one the pointer is on.
  XTestFakeMotionEvent(display, -1, originX_ + x, originY_ + y, CurrentTime);
  XSync(display, False);
}

void XvfbDriver::Click(int button, std::chrono::milliseconds hold) {
  Display* display = AsDisplay(display_);
  XTestFakeButtonEvent(display, button, True, CurrentTime);
  // Without this sync the press could sit in Xlib's buffer during the sleep and reach the server
  // together with the release.
  XSync(display, False);
  std::this_thread::sleep_for(hold);
  XTestFakeButtonEvent(display, button, False, CurrentTime);
  XSync(display, False);
}

void XvfbDriver::Key(unsigned long keysym, bool down) {
  Display* display = AsDisplay(display_);
  XTestFakeKeyEvent(display, XKeysymToKeycode(display, keysym), down ? True : False, CurrentTime);
  XSync(display, False);
}

void XvfbDriver::RequestClose() {
  Display* display = AsDisplay(display_);
  // The program may have made its window anew since it was found.
  FindWindow(title_, std::chrono::milliseconds(0));
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window_;
  event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  event.xclient.data.l[1] = CurrentTime;
  // An empty event mask sends the message to the client that created the window, whatever events
  // it selected.
  XSendEvent(display, window_, False, NoEventMask, &event);
  XSync(display, False);
}

// Reads the root window, so anything lying over the client area is captured too. The rectangle has
// to fit on the screen: 640 wide at x 400 would end at 1040, past 1024, and give an empty image.
ClientImage XvfbDriver::Capture(int width, int height) {
  Display* display = AsDisplay(display_);
  ClientImage image;
  XImage* x = XGetImage(display, DefaultRootWindow(display), originX_, originY_, width, height, AllPlanes,
                        ZPixmap);
  if (!x) return image;
  image.Width = width;
  image.Height = height;
  image.Pixels.resize(static_cast<size_t>(width) * height);
  for (int yy = 0; yy < height; ++yy) {
    for (int xx = 0; xx < width; ++xx) {
      const unsigned long p = XGetPixel(x, xx, yy);
      // The shifts rely on the 24-bit layout with red on top: 0x204080 becomes (32, 64, 128).
      image.Pixels[static_cast<size_t>(yy) * width + xx] = {static_cast<uint8_t>((p & x->red_mask) >> 16),
                                                            static_cast<uint8_t>((p & x->green_mask) >> 8),
                                                            static_cast<uint8_t>(p & x->blue_mask)};
    }
  }
  XDestroyImage(x);
  return image;
}

bool XvfbDriver::WaitFor(const std::function<bool(const ClientImage&)>& condition, ClientImage* image,
                         std::chrono::milliseconds timeout, int width, int height) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    *image = Capture(width, height);
    // A failed capture has width 0, so the condition is not called on an image without pixels.
    if (image->Width == width && condition(*image)) return true;
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}
