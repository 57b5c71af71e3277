// The display behind the DirectDraw stand-in, for the host and for tests:
// the virtual desktop and its modes, video memory, the vertical-blank
// model, the hooks that make the display misbehave, live counts, and the
// frame sink every presented frame goes to.
//
// The virtual desktop starts as SDL's desktop size in 32-bit X8R8G8B8 at
// SDL's refresh rate. ZK_VIRTUAL_DESKTOP ("WIDTHxHEIGHT", a format name, or
// both joined by a comma: "800x600,rgb565") or HostSetVirtualDesktop set it
// before start-up. The display mode in force is the desktop's unless the
// exclusive DirectDraw object has set one of the table's modes; the real
// display's mode never changes. GetSystemMetrics(SM_CXSCREEN/SM_CYSCREEN)
// and GetDeviceCaps of the screen DC report the mode in force.
#pragma once

#include <cstdint>
#include <vector>

#include "host/WinTypes.h"

struct IDirectDrawSurface7;

// ---- Desktop and modes ----
enum class HostPixelLayout {
  Xrgb8888,  // "xrgb8888": 32 bits, red 0xFF0000
  Xbgr8888,  // "xbgr8888": 32 bits, red 0x0000FF
  Rgb565,    // "rgb565"
  Rgb555,    // "rgb555"
  Rgb888,    // "rgb888": 24 bits, for refusal tests; no surface can be made on it
};

struct HostDisplayModeInfo {
  int Width;
  int Height;
  int Bits;     // 16, 24 or 32
  int Refresh;  // Hz; 0: the default (the blank runs at 60 Hz)
  DDPIXELFORMAT Format;
};

// A width or height of 0 keeps the current one. Takes effect for the next
// reads; false while a set display mode is in force.
bool HostSetVirtualDesktop(int width, int height, HostPixelLayout layout);
HostDisplayModeInfo HostGetDesktopMode();
HostDisplayModeInfo HostGetDisplayMode();  // the mode in force
// The modes SetDisplayMode accepts: 640x480, 800x600, 1024x768, 1280x720,
// 1280x1024, 1600x900, 1920x1080 and the desktop's size, each at 16 bits
// (5:6:5) and 32 bits (X8R8G8B8); refresh 0 or 60.
std::vector<HostDisplayModeInfo> HostListDisplayModes();

// ---- Video memory: surfaces placed there count against a budget. ----
constexpr uint32_t HostDefaultVideoMemory = 64u << 20;
void HostSetVideoMemoryBudget(uint32_t bytes);
uint32_t HostVideoMemoryUsed();

// ---- Vertical blank: the mode's refresh rate, its visible lines plus 45
// blank lines, on the host clock (HostClock.h). ----
constexpr int HostBlankLines = 45;
// Stopped, WaitForVerticalBlank fails at once, the status never shows a
// blank and GetScanLine fails.
void HostStopVerticalBlank(bool stopped);

// ---- Hooks ----
// Every live surface becomes lost, its pixels overwritten by a pattern.
void HostMarkAllSurfacesLost();
// The desktop takes another size (same format) while the library runs, as
// when the user changes it: every surface is lost as on a mode change, and
// WM_DISPLAYCHANGE with the desktop's new mode is posted to every top-level
// window. A display mode set by the exclusive object stays in force.
// For a program run as a child process, ZK_DESKTOP_CHANGE
// ("FRAMES:WIDTHxHEIGHT", "40:1280x1024") fires it once, right after the
// FRAMES-th presented frame of the process, and says so on the debugger
// output ("desktop changed to 1280x1024 after 40 frames").
void HostChangeDesktopSize(int width, int height);
enum class HostDirectDrawKind { DirectDraw, Surface, Clipper, Palette };
// The next creation of that kind fails (DDERR_OUTOFMEMORY; for the object,
// CoCreateInstance fails with E_OUTOFMEMORY).
void HostFailNextCreation(HostDirectDrawKind kind);
// While refused, SetDisplayMode refuses every mode (DDERR_INVALIDMODE).
void HostRefuseDisplayModes(bool refused);
// Refused surface calls: BltFast (on its destination), GetDC, ReleaseDC or
// Lock. The next `times` such calls (-1: every one until cleared) on
// `surface`, or, for a null surface, on any surface whose caps hold every
// bit of `caps`, fail with `result` (0: DDERR_GENERIC). A refused call
// changes nothing: a DC whose release was refused is still held.
enum class HostSurfaceCall { BltFast, GetDC, ReleaseDC, Lock };
void HostFailSurfaceCall(HostSurfaceCall call, IDirectDrawSurface7* surface, DWORD caps = 0,
                         int times = 1, HRESULT result = 0);
void HostClearSurfaceFaults();

struct HostDirectDrawCounts {
  int DirectDraws;  // live objects of each kind
  int Surfaces;
  int Clippers;
  int Palettes;
  int Locks;      // locks not yet unlocked, over all surfaces
  int DCs;        // surface DCs not yet released
  int LockCalls;  // successful Lock calls since the process started
  int GetDCCalls;
};
HostDirectDrawCounts HostGetDirectDrawCounts();

// ---- The frame sink: every presented frame, in X8R8G8B8 (alpha 0),
// headless too. A frame is the cooperative window's client area of the
// primary surface (window mode) or the front buffer (full screen); the
// client area's part off the desktop keeps what it last showed. Frames come
// from Flip, Blt and BltFast onto the primary at once, and from an Unlock
// or ReleaseDC of the primary at the window thread's next message poll. ----
struct HostFrameInfo {
  int Width;
  int Height;
  uint64_t Count;  // frames since the process started
};
// The last frame's size and count, its pixels (rows top first, no padding)
// into `pixels` when given.
HostFrameInfo HostGetLastFrame(std::vector<uint32_t>* pixels);
// Called with each frame on the presenting thread; it must not call
// DirectDraw. Null removes it.
using HostFrameCallback = void (*)(const uint32_t* pixels, int width, int height, uint64_t count,
                                   void* context);
void HostSetFrameCallback(HostFrameCallback callback, void* context);
