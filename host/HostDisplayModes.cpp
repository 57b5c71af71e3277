// The virtual desktop, the display mode in force and the table of modes
// behind the DirectDraw stand-in.
#include <SDL.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "host/HostDirectDrawInternal.h"
#include "host/HostDisplay.h"
#include "host/HostKernel.h"
#include "host/HostWindowInternal.h"

namespace {

// Holds the desktop and, while one is set, the display mode that hides it, and answers which of
// the two is in force. Both live in a single state object whose mutex is not recursive, so
// functions that lock it must not call each other while holding it. The desktop is read on first
// use, from SDL and then the environment, and code that changes it makes that read happen first.
// The list of modes is rebuilt from the fixed sizes and the current desktop at each request. The
// count of presented frames can also trigger one change of the desktop's size.
struct ModeState {
  std::mutex Mutex;  // nothing but the first read of SDL's desktop runs under it
  bool DesktopKnown = false;
  HostDisplayModeInfo Desktop{};
  bool ModeSet = false;
  // Meaningful while ModeSet is true; clearing the mode leaves the old value here.
  HostDisplayModeInfo Mode{};
};

// The object is made on the first call and not destroyed, so code running during process exit can
// still lock its mutex.
ModeState& State() {
  static auto* state = new ModeState;
  return *state;
}

DDPIXELFORMAT FormatOf(HostPixelLayout layout) {
  // Bit count, red, green and blue masks, in the order of HostPixelLayout.
  static const uint32_t layouts[][4] = {{32, 0xFF0000, 0xFF00, 0xFF},
                                        {32, 0xFF, 0xFF00, 0xFF0000},
                                        {16, 0xF800, 0x07E0, 0x001F},
                                        {16, 0x7C00, 0x03E0, 0x001F},
                                        {24, 0xFF0000, 0xFF00, 0xFF}};
  // The enum value is the row number, so a new layout needs its row at the same position in the
  // table.
  const uint32_t* l = layouts[static_cast<int>(layout)];
  DDPIXELFORMAT f{};
  f.dwSize = sizeof f;
  f.dwFlags = DDPF_RGB;
  f.dwRGBBitCount = l[0];
  f.dwRBitMask = l[1];
  f.dwGBitMask = l[2];
  f.dwBBitMask = l[3];
  return f;
}

HostDisplayModeInfo ModeOf(int width, int height, HostPixelLayout layout, int refresh) {
  HostDisplayModeInfo m{};
  m.Width = width;
  m.Height = height;
  m.Format = FormatOf(layout);
  // Taken from the format so that the two bit counts cannot disagree: Rgb565 gives 16 in both.
  m.Bits = static_cast<int>(m.Format.dwRGBBitCount);
  m.Refresh = refresh;
  return m;
}

// The match is exact and case-sensitive; on failure the caller's layout is left as it was.
bool ParseLayout(const std::string& name, HostPixelLayout* layout) {
  static const struct {
    const char* Name;
    HostPixelLayout Layout;
  } names[] = {{"xrgb8888", HostPixelLayout::Xrgb8888},
               {"xbgr8888", HostPixelLayout::Xbgr8888},
               {"rgb565", HostPixelLayout::Rgb565},
               {"rgb555", HostPixelLayout::Rgb555},
               {"rgb888", HostPixelLayout::Rgb888}};
  for (const auto& n : names) {
    if (name == n.Name) {
      *layout = n.Layout;
      return true;
    }
  }
  return false;
}

// ZK_VIRTUAL_DESKTOP: "WIDTHxHEIGHT", a layout name, or both joined by ",".
void ApplyEnvironment(HostDisplayModeInfo* desktop) {
  const char* value = std::getenv("ZK_VIRTUAL_DESKTOP");
  if (!value || !*value) return;
  std::string text = value;
  // Without a comma the whole text is first taken as a size. "800x600,rgb565" splits at index 7
  // into "800x600" and "rgb565".
  std::string size = text, layoutName;
  if (size_t comma = text.find(','); comma != std::string::npos) {
    size = text.substr(0, comma);
    layoutName = text.substr(comma + 1);
  } else if (text.find('x') == std::string::npos ||
             !std::isdigit(static_cast<unsigned char>(text[0]))) {
    // The digit test is needed because "xrgb8888" holds an 'x' as well and would otherwise be read
    // as a size.
    size.clear();
    layoutName = text;
  }
  // The current size stands when the text names a layout alone, so "rgb565" changes the format and
  // nothing else.
  int width = desktop->Width, height = desktop->Height;
  // Each early return from here on leaves the desktop untouched: one bad part rejects the whole
  // value, including a good size beside an unknown layout.
  if (!size.empty() && std::sscanf(size.c_str(), "%dx%d", &width, &height) != 2) return;
  HostPixelLayout layout = HostPixelLayout::Xrgb8888;
  if (!layoutName.empty() && !ParseLayout(layoutName, &layout)) return;
  if (width <= 0 || height <= 0 || width > 16384 || height > 16384) return;
  *desktop = ModeOf(width, height, layout, desktop->Refresh);
}

// The caller holds the state's mutex.
const HostDisplayModeInfo& DesktopLocked() {
  ModeState& s = State();
  if (!s.DesktopKnown) {
    // Set before the outcome is known, so a failed SDL query is not retried and the 1024x768 at 60
    // Hz below stays.
    s.DesktopKnown = true;
    int width = 1024, height = 768, refresh = 60;
    SDL_DisplayMode mode;
    if (hostwin::EnsureVideo() && SDL_GetDesktopDisplayMode(0, &mode) == 0) {
      width = mode.w;
      height = mode.h;
      refresh = mode.refresh_rate;
    }
    s.Desktop = ModeOf(width, height, HostPixelLayout::Xrgb8888, refresh);
    // Runs after SDL's values are in place, because whatever the variable leaves out is kept from
    // them.
    ApplyEnvironment(&s.Desktop);
  }
  return s.Desktop;
}

// ZK_DESKTOP_CHANGE: "FRAMES:WIDTHxHEIGHT"; anything else leaves it off.
struct DesktopChange {
  uint64_t Frames = 0;  // 0: off
  int Width = 0;
  int Height = 0;
};

DesktopChange ReadDesktopChange() {
  DesktopChange change;
  const char* value = std::getenv("ZK_DESKTOP_CHANGE");
  unsigned long long frames = 0;
  int width = 0, height = 0;
  char end = 0;
  // The trailing %c catches leftovers: "40:1280x1024" converts three fields and passes, while
  // "40:1280x1024p" converts four and is refused.
  if (!value || std::sscanf(value, "%llu:%dx%d%c", &frames, &width, &height, &end) != 3) return change;
  if (frames == 0 || width <= 0 || height <= 0 || width > 16384 || height > 16384) return change;
  change.Frames = frames;
  change.Width = width;
  change.Height = height;
  return change;
}

const int TableSizes[][2] = {{640, 480},   {800, 600},  {1024, 768}, {1280, 720},
                             {1280, 1024}, {1600, 900}, {1920, 1080}};

}  // namespace

bool HostSetVirtualDesktop(int width, int height, HostPixelLayout layout) {
  std::lock_guard<std::mutex> hold(State().Mutex);
  if (State().ModeSet) return false;
  // Besides supplying the defaults, this marks the desktop as known. Without it, the first later
  // read would overwrite what is set here with SDL's desktop.
  HostDisplayModeInfo current = DesktopLocked();
  State().Desktop = ModeOf(width > 0 ? width : current.Width, height > 0 ? height : current.Height,
                           layout, current.Refresh);
  return true;
}

void HostChangeDesktopSize(int width, int height) {
  HostDisplayModeInfo desktop;
  {
    std::lock_guard<std::mutex> hold(State().Mutex);
    HostDisplayModeInfo& d = State().Desktop;
    // Called for its effect: the first read must happen before the size is written, or it would
    // replace it. The reference above stays valid because the state object never moves.
    DesktopLocked();
    d.Width = width;
    d.Height = height;
    desktop = d;
  }
  // Runs on the copy taken above, with the mutex already released, so that code reached from here
  // can ask for the display mode without deadlock.
  HostMarkAllSurfacesLost();
  HostPostDisplayChange(desktop.Bits, desktop.Width, desktop.Height);
}

HostDisplayModeInfo HostGetDesktopMode() {
  std::lock_guard<std::mutex> hold(State().Mutex);
  return DesktopLocked();
}

HostDisplayModeInfo HostGetDisplayMode() {
  std::lock_guard<std::mutex> hold(State().Mutex);
  return State().ModeSet ? State().Mode : DesktopLocked();
}

// Gives 14 modes, seven sizes in two layouts, or 16 when the desktop's size is not in the table,
// as with 1366x768. Takes the mutex through HostGetDesktopMode, so the caller must not hold it.
std::vector<HostDisplayModeInfo> HostListDisplayModes() {
  std::vector<HostDisplayModeInfo> modes;
  const HostDisplayModeInfo desktop = HostGetDesktopMode();
  bool desktopListed = false;
  for (const auto& size : TableSizes) {
    for (HostPixelLayout layout : {HostPixelLayout::Rgb565, HostPixelLayout::Xrgb8888}) {
      modes.push_back(ModeOf(size[0], size[1], layout, 0));
    }
    desktopListed |= size[0] == desktop.Width && size[1] == desktop.Height;
  }
  // Adding the desktop just when it is missing keeps each size and depth unique, so FindTableMode
  // has at most one match.
  if (!desktopListed) {
    for (HostPixelLayout layout : {HostPixelLayout::Rgb565, HostPixelLayout::Xrgb8888}) {
      modes.push_back(ModeOf(desktop.Width, desktop.Height, layout, 0));
    }
  }
  return modes;
}

namespace hostdd {

// The listed modes carry refresh 0, so the result gets the refresh asked for, 0 or 60. On failure
// the caller's mode is not written. A depth of 24 finds nothing, as the list holds 16 and 32 bits.
bool FindTableMode(int width, int height, int bits, int refresh, HostDisplayModeInfo* mode) {
  if (refresh != 0 && refresh != 60) return false;
  for (const HostDisplayModeInfo& m : HostListDisplayModes()) {
    if (m.Width == width && m.Height == height && m.Bits == bits) {
      *mode = m;
      mode->Refresh = refresh;
      return true;
    }
  }
  return false;
}

// Null returns the display to the desktop. The mode is copied, so the caller's object need not
// outlive the call.
void SetModeInForce(const HostDisplayModeInfo* mode) {
  std::lock_guard<std::mutex> hold(State().Mutex);
  State().ModeSet = mode != nullptr;
  if (mode) State().Mode = *mode;
}

bool ModeInForce() {
  std::lock_guard<std::mutex> hold(State().Mutex);
  return State().ModeSet;
}

void NoteFramePresented(uint64_t frames) {
  static const DesktopChange change = ReadDesktopChange();
  static bool fired = false;  // under the hold, as every caller is
  // Tests for "at least" rather than "equal": with 40 asked for, frame 39 returns here, and frame
  // 40, or the first one noted after it, fires.
  if (change.Frames == 0 || fired || frames < change.Frames) return;
  // Set before the change is made, so a frame noted as a result of it cannot fire it again.
  fired = true;
  HostChangeDesktopSize(change.Width, change.Height);
  char line[96];
  std::snprintf(line, sizeof line, "desktop changed to %dx%d after %llu frames\n", change.Width,
                change.Height, static_cast<unsigned long long>(frames));
  OutputDebugStringA(line);
}

}  // namespace hostdd
