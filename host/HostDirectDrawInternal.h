// Shared state of the DirectDraw stand-in's files (objects, surfaces, modes,
// vertical blank, presenter). Only host/ includes this.
#pragma once

#include <cstddef>
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "host/HostDirectDraw.h"
#include "host/HostDisplay.h"
#include "host/HostPixels.h"

namespace hostdd {

// The one lock of the stand-in and its presenter, reentrant. A display
// change queued under it is sent when the outermost hold ends, with no
// lock held, since the window procedure it runs may call DirectDraw.
class Hold {
 public:
  Hold();
  ~Hold();
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;
};

// WM_DISPLAYCHANGE for the mode now in force, sent when the hold ends.
void QueueDisplayChange();

// ---- Modes (HostDisplayModes.cpp) ----
bool FindTableMode(int width, int height, int bits, int refresh, HostDisplayModeInfo* mode);
void SetModeInForce(const HostDisplayModeInfo* mode);  // null: the desktop's again
bool ModeInForce();
// A frame was presented, the `frames`-th of the process, under the hold:
// ZK_DESKTOP_CHANGE's desktop change fires when its count is reached.
void NoteFramePresented(uint64_t frames);

// ---- Vertical blank (HostVerticalBlank.cpp); none of these holds the lock. ----
struct BlankSample {
  bool InBlank;
  DWORD Line;  // 0 .. visible lines + HostBlankLines - 1
};
bool BlankStopped();
// One poll: lets up to 0.5 ms pass, never past the next change of the blank
// status, then samples.
BlankSample PollBlank();
// Waits for the next blank to begin (DDWAITVB_BLOCKBEGIN) or for the blank
// to end (DDWAITVB_BLOCKEND); DDERR_NOVSYNCHW at once while stopped.
HRESULT WaitForBlank(DWORD flags);

class DirectDrawObject;
class ClipperObject;
class PaletteObject;
class SurfaceObject;

// Reference counting shared by the four kinds of object; each kind counts
// its live objects.
template <typename Interface>
class Counted : public Interface {
 public:
  ULONG AddRef() override;
  ULONG Release() override;

 protected:
  ULONG References = 1;
};

class ClipperObject final : public Counted<IDirectDrawClipper> {
 public:
  ClipperObject();
  ~ClipperObject() override;
  HRESULT QueryInterface(REFIID iid, void** out) override;
  HRESULT SetHWnd(DWORD flags, HWND window) override;
  HRESULT GetHWnd(HWND* window) override;
  HWND Window = nullptr;
};

class PaletteObject final : public Counted<IDirectDrawPalette> {
 public:
  PaletteObject(DWORD caps, const PALETTEENTRY* entries);
  ~PaletteObject() override;
  HRESULT QueryInterface(REFIID iid, void** out) override;
  HRESULT GetCaps(DWORD* caps) override;
  HRESULT GetEntries(DWORD flags, DWORD start, DWORD count, PALETTEENTRY* entries) override;
  HRESULT SetEntries(DWORD flags, DWORD start, DWORD count, const PALETTEENTRY* entries) override;
  DWORD Caps;
  PALETTEENTRY Entries[256];
};

class DirectDrawObject final : public Counted<IDirectDraw7> {
 public:
  DirectDrawObject();
  ~DirectDrawObject() override;
  HRESULT QueryInterface(REFIID iid, void** out) override;
  HRESULT CreateClipper(DWORD flags, IDirectDrawClipper** out, IUnknown* outer) override;
  HRESULT CreatePalette(DWORD flags, const PALETTEENTRY* entries, IDirectDrawPalette** out,
                        IUnknown* outer) override;
  HRESULT CreateSurface(DDSURFACEDESC2* desc, IDirectDrawSurface7** out, IUnknown* outer) override;
  HRESULT GetAvailableVidMem(const DDSCAPS2* caps, DWORD* total, DWORD* free) override;
  HRESULT GetCaps(DDCAPS* driver, DDCAPS* emulation) override;
  HRESULT GetDeviceIdentifier(DDDEVICEIDENTIFIER2* identifier, DWORD flags) override;
  HRESULT GetDisplayMode(DDSURFACEDESC2* desc) override;
  HRESULT GetScanLine(DWORD* line) override;
  HRESULT GetVerticalBlankStatus(BOOL* inBlank) override;
  HRESULT Initialize(GUID* device) override;
  HRESULT RestoreDisplayMode() override;
  HRESULT SetCooperativeLevel(HWND window, DWORD flags) override;
  HRESULT SetDisplayMode(DWORD width, DWORD height, DWORD bits, DWORD refresh,
                         DWORD flags) override;
  HRESULT WaitForVerticalBlank(DWORD flags, HANDLE event) override;

  bool Exclusive() const;
  bool Initialized = false;
  DWORD Level = 0;  // DDSCL_ flags without DDSCL_MULTITHREADED; 0 before the first
  HWND Window = nullptr;
  bool ModeSetHere = false;              // the mode in force was set by this object
  std::vector<SurfaceObject*> Surfaces;  // made here and still alive, in no order

 private:
  // Puts the desktop's mode back when this object set the one in force.
  void RestoreOwnMode();
  void LeaveExclusive();
};

class SurfaceObject final : public Counted<IDirectDrawSurface7> {
 public:
  SurfaceObject(DirectDrawObject* owner, const DDPIXELFORMAT& format, int width, int height,
                DWORD caps, DWORD caps2);
  ~SurfaceObject() override;
  HRESULT QueryInterface(REFIID iid, void** out) override;
  HRESULT AddAttachedSurface(IDirectDrawSurface7* attached) override;
  HRESULT Blt(const RECT* destRect, IDirectDrawSurface7* source, const RECT* sourceRect,
              DWORD flags, const DDBLTFX* fx) override;
  HRESULT BltFast(DWORD x, DWORD y, IDirectDrawSurface7* source, const RECT* sourceRect,
                  DWORD flags) override;
  HRESULT DeleteAttachedSurface(DWORD flags, IDirectDrawSurface7* attached) override;
  HRESULT EnumAttachedSurfaces(void* context, LPDDENUMSURFACESCALLBACK7 callback) override;
  HRESULT Flip(IDirectDrawSurface7* override, DWORD flags) override;
  HRESULT GetAttachedSurface(const DDSCAPS2* caps, IDirectDrawSurface7** out) override;
  HRESULT GetCaps(DDSCAPS2* caps) override;
  HRESULT GetColorKey(DWORD flags, DDCOLORKEY* key) override;
  HRESULT GetDC(HDC* dc) override;
  HRESULT GetPixelFormat(DDPIXELFORMAT* format) override;
  HRESULT GetSurfaceDesc(DDSURFACEDESC2* desc) override;
  HRESULT IsLost() override;
  HRESULT Lock(const RECT* rect, DDSURFACEDESC2* desc, DWORD flags, HANDLE event) override;
  HRESULT PageLock(DWORD flags) override;
  HRESULT PageUnlock(DWORD flags) override;
  HRESULT ReleaseDC(HDC dc) override;
  HRESULT Restore() override;
  HRESULT SetClipper(IDirectDrawClipper* clipper) override;
  HRESULT SetColorKey(DWORD flags, const DDCOLORKEY* key) override;
  HRESULT SetPalette(IDirectDrawPalette* palette) override;
  HRESULT Unlock(const RECT* rect) override;
  HRESULT UpdateOverlay(const RECT* sourceRect, IDirectDrawSurface7* dest, const RECT* destRect,
                        DWORD flags, const DDOVERLAYFX* fx) override;

  bool Allocated() const { return Memory != nullptr; }
  bool IsPrimary() const { return (Caps & DDSCAPS_PRIMARYSURFACE) != 0; }
  bool InVideoMemory() const { return (Caps & DDSCAPS_VIDEOMEMORY) != 0; }
  bool IsDepth() const { return (Format.dwFlags & DDPF_ZBUFFER) != 0; }
  bool Busy() const { return LockCount > 0 || Dc != nullptr; }
  bool Unusable() const { return Lost || Orphaned; }
  size_t Bytes() const { return static_cast<size_t>(Pitch) * Height; }
  HostPixelView View() const;
  void MarkLost();
  void FillDescription(DDSURFACEDESC2* desc) const;

  DirectDrawObject* Owner;  // null once the owner is gone
  DDPIXELFORMAT Format;
  int Width;
  int Height;
  int PixelBytes;
  LONG Pitch;
  DWORD Caps;
  DWORD Caps2;
  uint8_t* Memory = nullptr;
  bool Lost = false;
  uint64_t Losses = 0;  // how often its pixels were lost
  bool Orphaned = false;  // the owner or the chain is gone: lost for good
  HostDisplayModeInfo ModeAtCreation{};
  int LockCount = 0;
  HDC Dc = nullptr;
  bool HasSourceKey = false;
  DDCOLORKEY SourceKey{};
  ClipperObject* Clipper = nullptr;
  PaletteObject* Palette = nullptr;
  // A flipping chain: the front holds a reference to each back buffer.
  SurfaceObject* Front = nullptr;          // on a back buffer: its chain's front
  std::vector<SurfaceObject*> Backs;       // on the front: the back buffers in order
  SurfaceObject* AttachedDepth = nullptr;  // one reference held
  SurfaceObject* DepthHolder = nullptr;    // on a depth buffer: where it is attached
  // Where this surface sits in the registry's and the owner's lists, so
  // that leaving them takes no search.
  size_t RegistryAt = 0;
  size_t OwnerAt = 0;
};

// Takes `surface` out of `list`, where it sits at `at`, moving the last
// one into its place (whose place `placeOf` names).
void LeaveList(std::vector<SurfaceObject*>& list, size_t at, size_t SurfaceObject::*placeOf);

// The one depth format: 16 bits of Z.
DDPIXELFORMAT DepthFormat16();

// Makes a surface (or a whole flipping chain) for the description.
HRESULT CreateSurfaceFor(DirectDrawObject* owner, const DDSURFACEDESC2& desc,
                         IDirectDrawSurface7** out);

// A refusal set up by HostFailSurfaceCall.
struct SurfaceFault {
  HostSurfaceCall Call;
  const void* Surface;  // null: any surface with all of Caps
  DWORD Caps;
  int Times;  // -1: until cleared
  HRESULT Result;
};

// State under the hold.
struct Registry {
  std::vector<SurfaceObject*> Surfaces;  // every live surface, in no order
  // The same surfaces by their interface pointer: a pointer a caller hands
  // in is checked without a search.
  std::unordered_set<const IDirectDrawSurface7*> Live;
  DirectDrawObject* ExclusiveOwner = nullptr;
  SurfaceObject* Primary = nullptr;
  uint32_t VideoMemoryBudget = HostDefaultVideoMemory;
  uint32_t VideoMemoryUsed = 0;
  bool FailNext[4] = {};  // by HostDirectDrawKind
  bool ModesRefused = false;
  std::vector<SurfaceFault> SurfaceFaults;
  HostDirectDrawCounts Counts{};
};
Registry& Reg();
// True (and cleared) when a test asked the next creation of the kind to fail.
bool TakeFailure(HostDirectDrawKind kind);
// DD_OK, or the injected refusal of this call on the surface.
HRESULT TakeSurfaceFault(const SurfaceObject& surface, HostSurfaceCall call);

// ---- Presenter (HostPresenter.cpp), under the hold ----
// The primary changed through Flip, Blt, BltFast or a Direct3D draw: a frame now.
void PresentNow();
// The primary changed through Unlock or ReleaseDC: a frame at the window
// thread's next message poll.
void PresentAtNextPoll();
// The primary's pixels are about to change (or go): the last frame, read in
// place until now, gets memory of its own unless `presentFollows` (a
// PresentNow under the same hold) replaces it first.
void BeforePrimaryChanges(bool presentFollows);
// The exclusive owner, its window or the display mode changed.
void PresenterModeChanged();

}  // namespace hostdd

// ---- Presenter calls of the window layer ----
struct SDL_Window;
union SDL_Event;
// Every message poll (PeekMessageA) on any thread: the deferred frame and
// the SDL work of the window's thread.
void HostPresenterPoll();
// The SDL window is about to be destroyed.
void HostPresenterForgetWindow(SDL_Window* window);
// True for a window event of the full-screen switch (focus) or of full
// screen itself (size, position), which the window layer drops.
bool HostPresenterSwallowsEvent(const SDL_Event& event);
// The SDL window flags the presenter's renderer needs, so a top-level
// window is made once with them: SDL would otherwise make the window again
// (a new native window) when the renderer is first created on it.
unsigned HostPresenterWindowFlags();

namespace hostdd {

template <typename Interface>
ULONG Counted<Interface>::AddRef() {
  Hold hold;
  return ++References;
}

template <typename Interface>
ULONG Counted<Interface>::Release() {
  Hold hold;
  const ULONG left = --References;
  if (left == 0) delete this;
  return left;
}

}  // namespace hostdd
