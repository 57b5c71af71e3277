// The presenter: puts the primary surface into the cooperative window
// through an SDL streaming texture on the window's thread, switches that
// window to SDL's desktop full screen for the exclusive level, and keeps the
// frame sink every frame goes to.
#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "host/HostDirectDrawInternal.h"
#include "host/HostWindowInternal.h"
#include "host/HostWindowRows.h"

namespace hostdd {

namespace {

// Everything here is under the hold but the swallow state.
struct PresenterState {
  // The last frame: where Layout points, which is the primary's client area
  // itself until something is about to change the primary, and Copy (rows
  // without padding) after.
  std::vector<uint8_t> Copy;
  HostPixelView Layout{};
  bool InPlace = false;
  // The area the present that follows a change will read, found before it.
  RECT NextArea{};
  bool NextAreaKnown = false;
  uint64_t Count = 0;
  HostFrameCallback Callback = nullptr;
  void* CallbackContext = nullptr;
  // Where frames go.
  HWND Window = nullptr;            // the primary's cooperative window
  HWND FullScreenWindow = nullptr;  // the exclusive owner's window
  int ModeWidth = 0;
  int ModeHeight = 0;
  bool CapturePending = false;   // an Unlock or ReleaseDC of the primary
  bool UploadPending = false;    // a frame the window's SDL window has not shown
  bool SdlStatePending = false;  // full screen or the mode changed
  // SDL, on the video thread only.
  SDL_Window* Sdl = nullptr;
  SDL_Renderer* Renderer = nullptr;
  SDL_Texture* Texture = nullptr;
  Uint32 TextureFormat = 0;
  int TextureWidth = 0;
  int TextureHeight = 0;
  SDL_Window* FullScreenSdl = nullptr;
};

PresenterState& P() {
  static auto* state = new PresenterState;
  return *state;
}

// Set whenever a poll has something to do, so that the message polls of
// every thread pass by cheaply otherwise.
std::atomic<bool> PollWork{false};

// The window events that the full-screen switch and full screen bring; a
// leaf lock, taken inside the window layer's.
struct SwallowState {
  std::mutex Mutex;
  uint32_t FocusOf = 0;       // SDL window id whose switch's focus events are dropped
  uint32_t SwitchTicks = 0;   // when that switch was made (SDL's milliseconds)
  uint32_t FullScreenId = 0;  // SDL window id in full screen: its geometry events are dropped
};
// A desktop that sends no focus events for a switch must not hide the
// user's own focus changes for long.
constexpr uint32_t SwitchFocusMs = 3000;
SwallowState& Swallow() {
  static auto* state = new SwallowState;
  return *state;
}

void SetSwallow(uint32_t focusOf, uint32_t fullScreenId) {
  std::lock_guard<std::mutex> hold(Swallow().Mutex);
  Swallow().FocusOf = focusOf;
  Swallow().SwitchTicks = SDL_GetTicks();
  Swallow().FullScreenId = fullScreenId;
}

Uint32 SdlFormatOf(const HostPixelView& v) {
  if (v.Bytes == 2 && v.RedMask == 0xF800 && v.GreenMask == 0x07E0 && v.BlueMask == 0x001F) {
    return SDL_PIXELFORMAT_RGB565;
  }
  if (v.Bytes == 2 && v.RedMask == 0x7C00 && v.GreenMask == 0x03E0 && v.BlueMask == 0x001F) {
    return SDL_PIXELFORMAT_RGB555;
  }
  if (v.Bytes == 4 && v.RedMask == 0xFF0000 && v.GreenMask == 0xFF00 && v.BlueMask == 0xFF) {
    return SDL_PIXELFORMAT_RGB888;
  }
  if (v.Bytes == 4 && v.RedMask == 0xFF && v.GreenMask == 0xFF00 && v.BlueMask == 0xFF0000) {
    return SDL_PIXELFORMAT_BGR888;
  }
  return SDL_PIXELFORMAT_UNKNOWN;
}

// A frame in X8R8G8B8 with the top byte 0, whatever the primary held there.
void ToXrgb(const HostPixelView& frame, uint32_t* pixels) {
  const HostPixelView out{reinterpret_cast<uint8_t*>(pixels),
                          frame.Width,
                          frame.Height,
                          static_cast<ptrdiff_t>(frame.Width) * 4,
                          4,
                          0xFF0000,
                          0xFF00,
                          0xFF,
                          0};
  HostConvertRect(out, 0, 0, frame, 0, 0, frame.Width, frame.Height);
  for (size_t i = 0, n = static_cast<size_t>(frame.Width) * frame.Height; i < n; ++i) {
    pixels[i] &= 0xFFFFFF;
  }
}

void DropRenderer() {
  PresenterState& p = P();
  if (p.Texture) SDL_DestroyTexture(p.Texture);
  if (p.Renderer) SDL_DestroyRenderer(p.Renderer);
  p.Texture = nullptr;
  p.Renderer = nullptr;
  p.Sdl = nullptr;
}

bool Headless() {
  const char* driver = SDL_GetCurrentVideoDriver();
  return driver && std::strcmp(driver, "offscreen") == 0;
}

// The render driver SDL_CreateRenderer(window, -1, 0) tries first: the one
// the render-driver hint names, else the first SDL lists.
std::string FirstRenderDriver() {
  const char* hint = SDL_GetHint(SDL_HINT_RENDER_DRIVER);
  if (hint && *hint) return hint;
  SDL_RendererInfo info;
  if (SDL_GetNumRenderDrivers() > 0 && SDL_GetRenderDriverInfo(0, &info) == 0 && info.name) return info.name;
  return "";
}

// The renderer of the SDL window, made on first use; no vsync: the
// vertical-blank model paces presents. Headless, SDL's software renderer
// (a GL one there would be emulated, slowly).
bool EnsureRenderer(SDL_Window* sdl) {
  PresenterState& p = P();
  if (p.Sdl == sdl && p.Renderer) return true;
  DropRenderer();
  const bool headless = Headless();
  if (headless) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");  // the window's own memory
  if (!headless) p.Renderer = SDL_CreateRenderer(sdl, -1, 0);
  if (!p.Renderer) p.Renderer = SDL_CreateRenderer(sdl, -1, SDL_RENDERER_SOFTWARE);
  p.Sdl = p.Renderer ? sdl : nullptr;
  return p.Renderer != nullptr;
}

// Full screen is scaled from the mode's pixels; SDL maps the mouse back.
void ApplyLogicalSize() {
  PresenterState& p = P();
  if (!p.Renderer) return;
  const bool full = p.FullScreenSdl && p.FullScreenSdl == p.Sdl;
  SDL_RenderSetLogicalSize(p.Renderer, full ? p.ModeWidth : 0, full ? p.ModeHeight : 0);
}

// Video thread: enters or leaves SDL's desktop full screen as the
// exclusive level asks. The real display mode never changes.
void ApplySdlState() {
  PresenterState& p = P();
  p.SdlStatePending = false;
  SDL_Window* wanted = p.FullScreenWindow ? HostGetSdlWindow(p.FullScreenWindow) : nullptr;
  if (p.FullScreenSdl && p.FullScreenSdl != wanted) {
    SDL_Window* leaving = p.FullScreenSdl;
    p.FullScreenSdl = nullptr;
    SDL_SetWindowFullscreen(leaving, 0);
    // Back to the geometry the window layer holds for it.
    HWND owner = nullptr;
    {
      std::lock_guard<std::mutex> hold(hostwin::State().Mutex);
      for (auto& entry : hostwin::State().Windows) {
        if (entry.second->Sdl == leaving) owner = entry.second->Handle;
      }
    }
    RECT r;
    if (owner && GetWindowRect(owner, &r)) {
      SDL_SetWindowPosition(leaving, r.left, r.top);
      SDL_SetWindowSize(leaving, std::max(1, static_cast<int>(r.right - r.left)),
                        std::max(1, static_cast<int>(r.bottom - r.top)));
    }
    SetSwallow(SDL_GetWindowID(leaving), 0);
  }
  if (wanted && p.FullScreenSdl != wanted) {
    SetSwallow(SDL_GetWindowID(wanted), SDL_GetWindowID(wanted));
    SDL_SetWindowFullscreen(wanted, SDL_WINDOW_FULLSCREEN_DESKTOP);
    p.FullScreenSdl = wanted;
    EnsureRenderer(wanted);
  }
  ApplyLogicalSize();
}

// A software renderer's window surface of the frame's own size takes the
// frame's rows straight: as they are in the frame's own layout, widened
// from 5:6:5 into a 32-bit surface; the texture's copy and its blit would
// give the same bytes. False when the frame needs the renderer.
bool UploadIntoWindowSurface(SDL_Window* sdl, Uint32 format) {
  PresenterState& p = P();
  SDL_RendererInfo info;
  if (p.FullScreenSdl == sdl || SDL_GetRendererInfo(p.Renderer, &info) != 0 ||
      !(info.flags & SDL_RENDERER_SOFTWARE)) {
    return false;
  }
  SDL_Surface* surface = SDL_GetWindowSurface(sdl);
  if (!surface || surface->w != p.Layout.Width || surface->h != p.Layout.Height ||
      SDL_MUSTLOCK(surface)) {
    return false;
  }
  const bool same = surface->format->format == format;
  const bool widen =
      format == SDL_PIXELFORMAT_RGB565 && surface->format->format == SDL_PIXELFORMAT_RGB888;
  if (!same && !widen) return false;
  const size_t rowBytes = static_cast<size_t>(p.Layout.Width) * p.Layout.Bytes;
  for (int y = 0; y < p.Layout.Height; ++y) {
    uint8_t* out = static_cast<uint8_t*>(surface->pixels) + static_cast<ptrdiff_t>(y) * surface->pitch;
    const uint8_t* in = p.Layout.Pixels + y * p.Layout.Pitch;
    if (same) {
      HostCopyWindowRow(out, in, rowBytes);
    } else {
      HostWidenRgb565Row(reinterpret_cast<uint32_t*>(out), reinterpret_cast<const uint16_t*>(in),
                         static_cast<size_t>(p.Layout.Width));
    }
  }
  HostFenceWindowRows();
  return SDL_UpdateWindowSurface(sdl) == 0;
}

// Video thread: the last frame into the window.
void Upload() {
  PresenterState& p = P();
  p.UploadPending = false;
  SDL_Window* sdl = HostGetSdlWindow(p.Window);
  const Uint32 format = SdlFormatOf(p.Layout);
  if (!sdl || format == SDL_PIXELFORMAT_UNKNOWN || !EnsureRenderer(sdl)) return;
  if (UploadIntoWindowSurface(sdl, format)) return;
  if (!p.Texture || p.TextureFormat != format || p.TextureWidth != p.Layout.Width ||
      p.TextureHeight != p.Layout.Height) {
    if (p.Texture) SDL_DestroyTexture(p.Texture);
    p.Texture = SDL_CreateTexture(p.Renderer, format, SDL_TEXTUREACCESS_STREAMING, p.Layout.Width,
                                  p.Layout.Height);
    p.TextureFormat = format;
    p.TextureWidth = p.Layout.Width;
    p.TextureHeight = p.Layout.Height;
    if (!p.Texture) return;
  }
  ApplyLogicalSize();
  SDL_UpdateTexture(p.Texture, nullptr, p.Layout.Pixels, static_cast<int>(p.Layout.Pitch));
  // The opaque frame covers a window; only full screen's letterbox needs
  // the black first.
  if (p.FullScreenSdl && p.FullScreenSdl == p.Sdl) {
    SDL_SetRenderDrawColor(p.Renderer, 0, 0, 0, 255);
    SDL_RenderClear(p.Renderer);
  }
  SDL_RenderCopy(p.Renderer, p.Texture, nullptr, nullptr);
  SDL_RenderPresent(p.Renderer);
}

// The primary's area a frame shows: the window's client area in window
// mode, the whole front buffer in full screen.
bool CaptureArea(RECT* area) {
  const PresenterState& p = P();
  const SurfaceObject* primary = Reg().Primary;
  if (!primary || !primary->Owner || !p.Window || primary->Unusable()) return false;
  *area = RECT{0, 0, primary->Width, primary->Height};
  if (!primary->Owner->Exclusive() && !GetWindowRect(p.Window, area)) return false;
  return area->right > area->left && area->bottom > area->top;
}

bool InsidePrimary(const RECT& area) {
  const SurfaceObject* primary = Reg().Primary;
  return area.left >= 0 && area.top >= 0 && area.right <= primary->Width &&
         area.bottom <= primary->Height;
}

// The frame in memory of its own, so that the primary may change.
void KeepFrameCopy() {
  PresenterState& p = P();
  if (!p.InPlace) return;
  const HostPixelView source = p.Layout;
  p.Layout.Pitch = static_cast<ptrdiff_t>(source.Width) * source.Bytes;
  p.Copy.resize(static_cast<size_t>(p.Layout.Pitch) * source.Height);
  p.Layout.Pixels = p.Copy.data();
  for (int y = 0; y < source.Height; ++y) {
    std::memcpy(p.Copy.data() + y * p.Layout.Pitch, source.Pixels + y * source.Pitch,
                static_cast<size_t>(p.Layout.Pitch));
  }
  p.InPlace = false;
}

// The primary's picture into the frame. An area wholly on the primary is
// read where it lies; else what lies off the desktop keeps its last pixels.
bool Capture() {
  PresenterState& p = P();
  RECT area;
  const bool known = p.NextAreaKnown;
  p.NextAreaKnown = false;
  if (known) {
    area = p.NextArea;
  } else if (!CaptureArea(&area)) {
    return false;
  }
  const SurfaceObject* primary = Reg().Primary;
  if (!primary || primary->Unusable()) return false;
  const HostPixelView source = primary->View();
  const int width = area.right - area.left, height = area.bottom - area.top;
  if (InsidePrimary(area)) {
    p.Layout = source;
    p.Layout.Pixels = source.Pixels + area.top * source.Pitch + area.left * source.Bytes;
    p.Layout.Width = width;
    p.Layout.Height = height;
    p.InPlace = true;
  } else {
    KeepFrameCopy();
    if (!HostSameLayout(p.Layout, source) || p.Layout.Width != width ||
        p.Layout.Height != height) {
      p.Layout = source;
      p.Layout.Width = width;
      p.Layout.Height = height;
      p.Layout.Pitch = static_cast<ptrdiff_t>(width) * source.Bytes;
      p.Copy.assign(static_cast<size_t>(p.Layout.Pitch) * height, 0);
    }
    p.Layout.Pixels = p.Copy.data();
    int dx = 0, dy = 0, sx = area.left, sy = area.top, w = width, h = height;
    if (HostClipCopy(p.Layout, &dx, &dy, source, &sx, &sy, &w, &h)) {
      HostConvertRect(p.Layout, dx, dy, source, sx, sy, w, h);
    }
  }
  ++p.Count;
  p.UploadPending = HostGetSdlWindow(p.Window) != nullptr;
  if (p.Callback) {
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
    ToXrgb(p.Layout, pixels.data());
    p.Callback(pixels.data(), width, height, p.Count, p.CallbackContext);
  }
  NoteFramePresented(p.Count);
  return true;
}

void NotePollWork() {
  const PresenterState& p = P();
  PollWork.store(p.CapturePending || p.UploadPending || p.SdlStatePending);
}

}  // namespace

void PresentNow() {
  if (!Capture()) return;
  if (hostwin::OnVideoThread()) Upload();
  NotePollWork();
}

void BeforePrimaryChanges(bool presentFollows) {
  PresenterState& p = P();
  if (!p.InPlace) return;
  // The present that follows replaces the frame wholly when its area lies
  // on the primary; nobody reads the frame in between, under the hold.
  if (presentFollows && CaptureArea(&p.NextArea) && InsidePrimary(p.NextArea)) {
    p.NextAreaKnown = true;
    return;
  }
  KeepFrameCopy();
}

void PresentAtNextPoll() {
  P().CapturePending = true;
  NotePollWork();
}

void PresenterModeChanged() {
  PresenterState& p = P();
  const SurfaceObject* primary = Reg().Primary;
  const DirectDrawObject* exclusive = Reg().ExclusiveOwner;
  p.Window = primary && primary->Owner ? primary->Owner->Window : nullptr;
  p.FullScreenWindow = exclusive ? exclusive->Window : nullptr;
  const HostDisplayModeInfo mode = HostGetDisplayMode();
  p.ModeWidth = mode.Width;
  p.ModeHeight = mode.Height;
  p.SdlStatePending = true;
  if (hostwin::OnVideoThread()) ApplySdlState();
  NotePollWork();
}

}  // namespace hostdd

using namespace hostdd;

void HostPresenterPoll() {
  if (!PollWork.load()) return;
  Hold hold;
  PresenterState& p = P();
  if (p.CapturePending) {
    // The window's own thread captures; without a window there is nothing to show.
    const DWORD owner = p.Window ? GetWindowThreadProcessId(p.Window, nullptr) : 0;
    if (owner == 0 || owner == GetCurrentThreadId()) {
      p.CapturePending = false;
      if (owner != 0) Capture();
    }
  }
  if (hostwin::OnVideoThread()) {
    if (p.SdlStatePending) ApplySdlState();
    if (p.UploadPending) Upload();
  }
  NotePollWork();
}

unsigned HostPresenterWindowFlags() {
  if (Headless()) return 0;
  const std::string driver = FirstRenderDriver();
  const bool gl = driver.compare(0, 6, "opengl") == 0;  // opengl, opengles, opengles2
  return gl ? SDL_WINDOW_OPENGL : 0;
}

void HostPresenterForgetWindow(SDL_Window* window) {
  Hold hold;
  PresenterState& p = P();
  if (p.Sdl == window) DropRenderer();
  if (p.FullScreenSdl == window) {
    p.FullScreenSdl = nullptr;
    SetSwallow(0, 0);
  }
}

bool HostPresenterSwallowsEvent(const SDL_Event& event) {
  if (event.type != SDL_WINDOWEVENT) return false;
  const SDL_WindowEvent& e = event.window;
  std::lock_guard<std::mutex> hold(Swallow().Mutex);
  SwallowState& s = Swallow();
  switch (e.event) {
    case SDL_WINDOWEVENT_FOCUS_LOST:
    case SDL_WINDOWEVENT_FOCUS_GAINED:
      // The switch's focus changes end with the window having the focus.
      if (e.windowID != s.FocusOf || s.FocusOf == 0) return false;
      if (static_cast<int32_t>(e.timestamp - s.SwitchTicks) > static_cast<int32_t>(SwitchFocusMs)) {
        s.FocusOf = 0;
        return false;
      }
      if (e.event == SDL_WINDOWEVENT_FOCUS_GAINED) s.FocusOf = 0;
      return true;
    case SDL_WINDOWEVENT_MOVED:
    case SDL_WINDOWEVENT_RESIZED:
    case SDL_WINDOWEVENT_SIZE_CHANGED:
      return s.FullScreenId != 0 && e.windowID == s.FullScreenId;
    default:
      return false;
  }
}

// ---- The frame sink ----

HostFrameInfo HostGetLastFrame(std::vector<uint32_t>* pixels) {
  Hold hold;
  const PresenterState& p = P();
  const HostFrameInfo info{p.Count ? p.Layout.Width : 0, p.Count ? p.Layout.Height : 0, p.Count};
  if (pixels) {
    pixels->assign(static_cast<size_t>(info.Width) * info.Height, 0);
    if (p.Count) ToXrgb(p.Layout, pixels->data());
  }
  return info;
}

void HostSetFrameCallback(HostFrameCallback callback, void* context) {
  Hold hold;
  P().Callback = callback;
  P().CallbackContext = context;
}
