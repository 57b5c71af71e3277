// The DirectDraw object of the stand-in, its clippers and palettes, the
// class factory and "DDRAW.DLL", and the hooks and counts of HostDisplay.h.
#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "host/HostDirect3DHooks.h"
#include "host/HostDirectDrawInternal.h"
#include "host/HostDirectDrawViews.h"
#include "host/HostModules.h"
#include "host/HostWindow.h"

// Implements the DirectDraw object with its clippers and palettes, and registers the class factory
// and the DDRAW.DLL module that lead callers to it. They share one process-wide Registry, guarded
// by the recursive lock behind Hold, with the exclusive owner, the primary surface, the live
// counts, the video memory budget and the planned failures. An object must be initialized and then
// made exclusive through SetCooperativeLevel before SetDisplayMode works. A mode change marks the
// surfaces lost and queues a notice, which goes out once the outermost Hold has released the lock.
const CLSID CLSID_DirectDraw7 = {
    0x7a3c1d01, 0x5e2b, 0x4c11, {0x9a, 0x10, 0x2d, 0x44, 0x6b, 0x01, 0x00, 0x01}};
const IID IID_IDirectDraw = {
    0x7a3c1d02, 0x5e2b, 0x4c11, {0x9a, 0x10, 0x2d, 0x44, 0x6b, 0x01, 0x00, 0x02}};
const IID IID_IDirectDraw7 = {
    0x7a3c1d03, 0x5e2b, 0x4c11, {0x9a, 0x10, 0x2d, 0x44, 0x6b, 0x01, 0x00, 0x03}};
const IID IID_IDirectDrawSurface7 = {
    0x7a3c1d04, 0x5e2b, 0x4c11, {0x9a, 0x10, 0x2d, 0x44, 0x6b, 0x01, 0x00, 0x04}};
const IID IID_IDirectDrawClipper = {
    0x7a3c1d05, 0x5e2b, 0x4c11, {0x9a, 0x10, 0x2d, 0x44, 0x6b, 0x01, 0x00, 0x05}};
const IID IID_IDirectDrawPalette = {
    0x7a3c1d06, 0x5e2b, 0x4c11, {0x9a, 0x10, 0x2d, 0x44, 0x6b, 0x01, 0x00, 0x06}};

namespace hostdd {

namespace {

// Made on first use and never destroyed, so it works during static construction and destruction in
// whatever order they run. It is recursive because a method under the hold calls others that take
// it again, as SetDisplayMode does with HostMarkAllSurfacesLost.
std::recursive_mutex& Mutex() {
  static auto* mutex = new std::recursive_mutex;
  return *mutex;
}
// Counts this thread's nested Holds, so that the destructor can tell the outermost one.
thread_local int HoldDepth = 0;
bool DisplayChangeQueued = false;  // under the hold

// Hands out `object` as `iid` when it is one of the two it answers to.
template <typename Object>
HRESULT Answer(Object* object, REFIID iid, REFIID own, void** out) {
  if (!out) return E_POINTER;
  if (iid != own && iid != IID_IUnknown) {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // The reference added here belongs to the caller, who gives it back with Release.
  object->AddRef();
  *out = object;
  return S_OK;
}

void FillCaps(DDCAPS* caps, bool withVideoMemory) {
  const Registry& r = Reg();
  // Saved first, since the memset would wipe the size the caller filled in.
  const DWORD size = caps->dwSize;
  std::memset(caps, 0, sizeof *caps);
  caps->dwSize = size;
  if (withVideoMemory) {
    caps->dwVidMemTotal = r.VideoMemoryBudget;
    // Usage can exceed a budget that was lowered later. The min keeps the unsigned difference from
    // wrapping: budget 8 and used 10 leave 0 free.
    caps->dwVidMemFree = r.VideoMemoryBudget - std::min(r.VideoMemoryUsed, r.VideoMemoryBudget);
  }
  // The Direct3D bits go to driver and emulation alike; only the driver reports
  // DDSCAPS_VIDEOMEMORY.
  caps->ddsCaps.dwCaps = DDSCAPS_BACKBUFFER | DDSCAPS_COMPLEX | DDSCAPS_FLIP | DDSCAPS_FRONTBUFFER |
                         DDSCAPS_OFFSCREENPLAIN | DDSCAPS_PRIMARYSURFACE | DDSCAPS_SYSTEMMEMORY |
                         DDSCAPS_ZBUFFER | (withVideoMemory ? DDSCAPS_VIDEOMEMORY : 0) |
                         hostd3d::DeviceSurfaceCaps();
  FillDeviceCaps(caps, withVideoMemory);
}

}  // namespace

Hold::Hold() {
  Mutex().lock();
  ++HoldDepth;
}

Hold::~Hold() {
  bool send = false;
  // The flag is read and cleared under the lock, but the notice is sent after the unlock, so its
  // handlers do not run under this Hold. Clearing it first keeps a Hold taken by a handler from
  // sending it again. Several changes queued under one hold give one notice, with the mode in
  // force when it is sent.
  if (--HoldDepth == 0 && DisplayChangeQueued) {
    DisplayChangeQueued = false;
    send = true;
  }
  Mutex().unlock();
  if (send) {
    const HostDisplayModeInfo mode = HostGetDisplayMode();
    HostSendDisplayChange(mode.Bits, mode.Width, mode.Height);
  }
}

// Call it under a Hold: the flag has no lock of its own, and the end of the outermost Hold is what
// sends the notice.
void QueueDisplayChange() { DisplayChangeQueued = true; }

Registry& Reg() {
  // Never freed, so objects destroyed late in the process can still lower its counts.
  static auto* registry = new Registry;
  return *registry;
}

// Reading the flag clears it, so one request fails one creation, and two requests made before a
// creation still fail only one.
bool TakeFailure(HostDirectDrawKind kind) {
  bool& fail = Reg().FailNext[static_cast<int>(kind)];
  const bool failing = fail;
  fail = false;
  return failing;
}

// Uses the oldest plan that fits. A plan with a surface fits that surface alone; one without fits
// surfaces having all of its caps bits, so caps 0 fits every surface.
HRESULT TakeSurfaceFault(const SurfaceObject& surface, HostSurfaceCall call) {
  std::vector<SurfaceFault>& faults = Reg().SurfaceFaults;
  for (auto it = faults.begin(); it != faults.end(); ++it) {
    const bool hits = it->Call == call && (it->Surface != nullptr
                                               ? it->Surface == &surface
                                               : (surface.Caps & it->Caps) == it->Caps);
    if (!hits) continue;
    // Copied before the erase, which destroys the entry. A negative Times is not counted down and
    // lasts until the plans are cleared.
    const HRESULT result = it->Result;
    if (it->Times > 0 && --it->Times == 0) faults.erase(it);
    return result;
  }
  return DD_OK;
}

// ---- Clipper ----

ClipperObject::ClipperObject() { ++Reg().Counts.Clippers; }
ClipperObject::~ClipperObject() { --Reg().Counts.Clippers; }

HRESULT ClipperObject::QueryInterface(REFIID iid, void** out) {
  return Answer(this, iid, IID_IDirectDrawClipper, out);
}

HRESULT ClipperObject::SetHWnd(DWORD flags, HWND window) {
  // A null window is accepted and clears the one set before.
  if (flags != 0 || (window && !IsWindow(window))) return DDERR_INVALIDPARAMS;
  Hold hold;
  Window = window;
  return DD_OK;
}

HRESULT ClipperObject::GetHWnd(HWND* window) {
  if (!window) return DDERR_INVALIDPARAMS;
  Hold hold;
  *window = Window;
  return DD_OK;
}

// ---- Palette ----

PaletteObject::PaletteObject(DWORD caps, const PALETTEENTRY* entries) : Caps(caps) {
  // Copies the whole table, so `entries` must be as long as Entries; a shorter array would be read
  // past its end.
  std::memcpy(Entries, entries, sizeof Entries);
  ++Reg().Counts.Palettes;
}
PaletteObject::~PaletteObject() { --Reg().Counts.Palettes; }

HRESULT PaletteObject::QueryInterface(REFIID iid, void** out) {
  return Answer(this, iid, IID_IDirectDrawPalette, out);
}

HRESULT PaletteObject::GetCaps(DWORD* caps) {
  if (!caps) return DDERR_INVALIDPARAMS;
  *caps = Caps;
  return DD_OK;
}

HRESULT PaletteObject::GetEntries(DWORD flags, DWORD start, DWORD count, PALETTEENTRY* entries) {
  // Testing start first keeps 256 - start from wrapping, and subtracting instead of adding keeps a
  // huge count from slipping through. From start 250, 6 entries pass and 7 are refused.
  if (flags != 0 || !entries || start >= 256 || count > 256 - start) return DDERR_INVALIDPARAMS;
  Hold hold;
  std::memcpy(entries, Entries + start, count * sizeof *entries);
  return DD_OK;
}

HRESULT PaletteObject::SetEntries(DWORD flags, DWORD start, DWORD count,
                                  const PALETTEENTRY* entries) {
  if (flags != 0 || !entries || start >= 256 || count > 256 - start) return DDERR_INVALIDPARAMS;
  Hold hold;
  // Entries outside the range keep their colours.
  std::memcpy(Entries + start, entries, count * sizeof *entries);
  return DD_OK;
}

// ---- The DirectDraw object ----

DirectDrawObject::DirectDrawObject() { ++Reg().Counts.DirectDraws; }

DirectDrawObject::~DirectDrawObject() {
  // Done first, so that neither exclusive mode nor a display mode set here outlives the object.
  LeaveExclusive();
  // Its surfaces stay valid memory for whoever holds them, lost for good;
  // its primary no longer keeps another from being made.
  for (SurfaceObject* surface : Surfaces) {
    // A surface may outlive this object, so it must not keep a pointer to it.
    surface->Owner = nullptr;
    surface->Orphaned = true;
    if (Reg().Primary == surface) {
      Reg().Primary = nullptr;
      PresenterModeChanged();
    }
  }
  --Reg().Counts.DirectDraws;
}

bool DirectDrawObject::Exclusive() const { return Reg().ExclusiveOwner == this; }

void DirectDrawObject::RestoreOwnMode() {
  // An object undoes only a mode it set itself, and the cleared flag makes a second call do
  // nothing.
  if (!ModeSetHere) return;
  ModeSetHere = false;
  SetModeInForce(nullptr);
  HostMarkAllSurfacesLost();
  QueueDisplayChange();
}

// Does nothing for an object that is not the owner, so the destructor and SetCooperativeLevel call
// it without asking. The presenter is told last, when both the mode and the owner are settled.
void DirectDrawObject::LeaveExclusive() {
  if (!Exclusive()) return;
  RestoreOwnMode();
  Reg().ExclusiveOwner = nullptr;
  PresenterModeChanged();
}

HRESULT DirectDrawObject::QueryInterface(REFIID iid, void** out) {
  // Direct3D while it is switched on (HostDirect3D.cpp).
  if (iid == IID_IDirect3D7) return hostd3d::QueryDirect3D(this, out);
  // The older views (HostDirectDrawViews.cpp), then the seventh generation.
  if (HRESULT viewResult; AnswerView(this, iid, out, &viewResult)) return viewResult;
  return Answer(this, iid, IID_IDirectDraw7, out);
}

HRESULT DirectDrawObject::Initialize(GUID* device) {
  Hold hold;
  if (Initialized) return DDERR_ALREADYINITIALIZED;
  // Null and GUID_NULL both name the one display. A refused GUID leaves the object uninitialized,
  // so the call can be repeated.
  if (device && *device != GUID_NULL) return DDERR_INVALIDDIRECTDRAWGUID;
  Initialized = true;
  return DD_OK;
}

HRESULT DirectDrawObject::SetCooperativeLevel(HWND window, DWORD flags) {
  Hold hold;
  if (!Initialized) return DDERR_NOTINITIALIZED;
  // DDSCL_MULTITHREADED is accepted with either level and otherwise ignored.
  const DWORD level = flags & ~DDSCL_MULTITHREADED;
  if (level == DDSCL_NORMAL) {
    if (window && !IsWindow(window)) return DDERR_INVALIDPARAMS;
    // Going back to normal also undoes a display mode this object set.
    LeaveExclusive();
    Level = level;
    Window = window;
    PresenterModeChanged();
    return DD_OK;
  }
  // Both flags are needed; either one alone is refused.
  if (level != (DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN)) return DDERR_INVALIDPARAMS;
  // Exclusive mode needs a window without a parent, while the normal level also takes null.
  if (!window || !IsWindow(window) || GetParent(window)) return DDERR_INVALIDPARAMS;
  // One object in the process can be exclusive at a time. The owner may repeat the call with the
  // same window, but must return to DDSCL_NORMAL before it can use another.
  if (Reg().ExclusiveOwner && !Exclusive()) return DDERR_EXCLUSIVEMODEALREADYSET;
  if (Exclusive() && Window != window) return DDERR_HWNDALREADYSET;
  Reg().ExclusiveOwner = this;
  Level = level;
  Window = window;
  PresenterModeChanged();
  return DD_OK;
}

HRESULT DirectDrawObject::SetDisplayMode(DWORD width, DWORD height, DWORD bits, DWORD refresh,
                                         DWORD flags) {
  Hold hold;
  if (!Initialized) return DDERR_NOTINITIALIZED;
  if (!Exclusive()) return DDERR_NOEXCLUSIVEMODE;
  if (flags != 0) return DDERR_INVALIDPARAMS;
  HostDisplayModeInfo mode;
  // The bounds come before the casts to int, where a large DWORD could turn negative.
  if (Reg().ModesRefused || width > 16384 || height > 16384 || bits > 32 || refresh > 1000 ||
      !FindTableMode(static_cast<int>(width), static_cast<int>(height), static_cast<int>(bits),
                     static_cast<int>(refresh), &mode)) {
    return DDERR_INVALIDMODE;
  }
  SetModeInForce(&mode);
  ModeSetHere = true;
  // Surfaces are lost even when the mode set equals the one already in force.
  HostMarkAllSurfacesLost();
  QueueDisplayChange();
  PresenterModeChanged();
  return DD_OK;
}

HRESULT DirectDrawObject::RestoreDisplayMode() {
  Hold hold;
  if (!Initialized) return DDERR_NOTINITIALIZED;
  // With no mode in force there is nothing to undo, which counts as success. A mode set by another
  // object is refused on the next line.
  if (!ModeInForce()) return DD_OK;
  if (!ModeSetHere) return DDERR_NOEXCLUSIVEMODE;
  RestoreOwnMode();
  PresenterModeChanged();
  return DD_OK;
}

HRESULT DirectDrawObject::GetDisplayMode(DDSURFACEDESC2* desc) {
  if (!desc || desc->dwSize != sizeof *desc) return DDERR_INVALIDPARAMS;
  if (!Initialized) return DDERR_NOTINITIALIZED;
  const HostDisplayModeInfo mode = HostGetDisplayMode();
  std::memset(desc, 0, sizeof *desc);
  desc->dwSize = sizeof *desc;
  desc->dwFlags = DDSD_WIDTH | DDSD_HEIGHT | DDSD_PITCH | DDSD_PIXELFORMAT | DDSD_REFRESHRATE;
  desc->dwWidth = static_cast<DWORD>(mode.Width);
  desc->dwHeight = static_cast<DWORD>(mode.Height);
  // Bytes per row without padding: 640 pixels at 16 bits give 1280.
  desc->lPitch = mode.Width * (mode.Bits / 8);
  desc->dwRefreshRate = static_cast<DWORD>(mode.Refresh);
  desc->ddpfPixelFormat = mode.Format;
  return DD_OK;
}

HRESULT DirectDrawObject::CreateSurface(DDSURFACEDESC2* desc, IDirectDrawSurface7** out,
                                        IUnknown* outer) {
  if (!out) return DDERR_INVALIDPARAMS;
  *out = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  if (!desc || desc->dwSize != sizeof *desc) return DDERR_INVALIDPARAMS;
  Hold hold;
  if (!Initialized) return DDERR_NOTINITIALIZED;
  // Asked after the argument checks, so a malformed call does not use up the planned failure.
  // CreateClipper and CreatePalette keep the same order.
  if (TakeFailure(HostDirectDrawKind::Surface)) return DDERR_OUTOFMEMORY;
  return CreateSurfaceFor(this, *desc, out);
}

HRESULT DirectDrawObject::CreateClipper(DWORD flags, IDirectDrawClipper** out, IUnknown* outer) {
  if (!out) return DDERR_INVALIDPARAMS;
  *out = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  if (flags != 0) return DDERR_INVALIDPARAMS;
  Hold hold;
  if (!Initialized) return DDERR_NOTINITIALIZED;
  if (TakeFailure(HostDirectDrawKind::Clipper)) return DDERR_OUTOFMEMORY;
  *out = new ClipperObject;
  return DD_OK;
}

HRESULT DirectDrawObject::CreatePalette(DWORD flags, const PALETTEENTRY* entries,
                                        IDirectDrawPalette** out, IUnknown* outer) {
  if (!out) return DDERR_INVALIDPARAMS;
  *out = nullptr;
  if (outer) return CLASS_E_NOAGGREGATION;
  // Only DDPCAPS_8BIT is required; other flags pass and are kept as the palette's caps.
  if (!(flags & DDPCAPS_8BIT) || !entries) return DDERR_INVALIDPARAMS;
  Hold hold;
  if (!Initialized) return DDERR_NOTINITIALIZED;
  if (TakeFailure(HostDirectDrawKind::Palette)) return DDERR_OUTOFMEMORY;
  *out = new PaletteObject(flags, entries);
  return DD_OK;
}

HRESULT DirectDrawObject::GetAvailableVidMem(const DDSCAPS2* caps, DWORD* total, DWORD* free) {
  // The caps must be given but do not narrow the answer: the figures cover the whole budget.
  if (!caps) return DDERR_INVALIDPARAMS;
  Hold hold;
  if (!Initialized) return DDERR_NOTINITIALIZED;
  const Registry& r = Reg();
  if (total) *total = r.VideoMemoryBudget;
  if (free) *free = r.VideoMemoryBudget - std::min(r.VideoMemoryUsed, r.VideoMemoryBudget);
  return DD_OK;
}

HRESULT DirectDrawObject::GetCaps(DDCAPS* driver, DDCAPS* emulation) {
  // Both structures are checked before either is filled, so a refused call leaves both as they
  // were.
  if ((!driver && !emulation) || (driver && driver->dwSize != sizeof *driver) ||
      (emulation && emulation->dwSize != sizeof *emulation)) {
    return DDERR_INVALIDPARAMS;
  }
  Hold hold;
  if (!Initialized) return DDERR_NOTINITIALIZED;
  if (driver) FillCaps(driver, true);
  if (emulation) FillCaps(emulation, false);
  return DD_OK;
}

HRESULT DirectDrawObject::GetDeviceIdentifier(DDDEVICEIDENTIFIER2* identifier, DWORD flags) {
  if (!identifier || flags != 0) return DDERR_INVALIDPARAMS;
  if (!Initialized) return DDERR_NOTINITIALIZED;
  std::memset(identifier, 0, sizeof *identifier);
  // SDL returns null when no video driver has been initialized, hence the fallback word below.
  const char* driver = SDL_GetCurrentVideoDriver();
  std::snprintf(identifier->szDriver, sizeof identifier->szDriver, "SDL2 %s",
                driver ? driver : "video");
  std::snprintf(identifier->szDescription, sizeof identifier->szDescription,
                "ZkLib host display (SDL2 %s)", driver ? driver : "video");
  SDL_version version;
  SDL_GetVersion(&version);
  // Major and minor share the high part and the patch takes the upper half of the low part: major
  // 2, minor 5 and patch 1 give 0x00020005 and 0x00010000.
  identifier->liDriverVersion.u.HighPart = (version.major << 16) | version.minor;
  identifier->liDriverVersion.u.LowPart = static_cast<DWORD>(version.patch) << 16;
  return DD_OK;
}

HRESULT DirectDrawObject::GetScanLine(DWORD* line) {
  if (!line) return DDERR_INVALIDPARAMS;
  if (!Initialized) return DDERR_NOTINITIALIZED;
  const BlankSample sample = PollBlank();
  if (BlankStopped()) {
    *line = 0;
    return DDERR_NOVSYNCHW;
  }
  *line = sample.Line;
  // The line is written in both cases, so DDERR_VERTICALBLANKINPROGRESS reports a state and not a
  // missing answer.
  return sample.InBlank ? DDERR_VERTICALBLANKINPROGRESS : DD_OK;
}

HRESULT DirectDrawObject::GetVerticalBlankStatus(BOOL* inBlank) {
  if (!inBlank) return DDERR_INVALIDPARAMS;
  if (!Initialized) return DDERR_NOTINITIALIZED;
  *inBlank = PollBlank().InBlank ? TRUE : FALSE;
  return DD_OK;
}

HRESULT DirectDrawObject::WaitForVerticalBlank(DWORD flags, HANDLE) {
  if (!Initialized) return DDERR_NOTINITIALIZED;
  // No Hold is taken around the wait, as it would shut other threads out until the blank came.
  return WaitForBlank(flags);
}

}  // namespace hostdd

using namespace hostdd;

// ---- The class and the module ----

namespace {

HRESULT MakeDirectDraw(REFIID iid, void** out) {
  Hold hold;
  if (TakeFailure(HostDirectDrawKind::DirectDraw)) return E_OUTOFMEMORY;
  auto* object = new DirectDrawObject;
  const HRESULT result = object->QueryInterface(iid, out);
  // Drops the maker's own reference. After a successful query the caller's reference keeps the
  // object alive; after a failed one this frees it.
  object->Release();
  return result;
}

// The one display device: the default, named by the null GUID.
HRESULT DirectDrawEnumerateExA(LPDDENUMCALLBACKEXA callback, void* context, DWORD flags) {
  if (!callback || (flags & ~DDENUM_ATTACHEDSECONDARYDEVICES) != 0) return DDERR_INVALIDPARAMS;
  // Writable arrays, because the callback takes plain char pointers. Its return value is ignored,
  // as there is no second device to go on to.
  char description[] = "Primary Display Driver";
  char name[] = "display";
  callback(nullptr, description, name, context, nullptr);
  return DD_OK;
}

const HostModuleExport DdrawExports[] = {
    {"DirectDrawEnumerateExA", HostExportOf(&DirectDrawEnumerateExA)},
};

// Both constants exist for their initializers, which register the class and the module during
// static initialization. The count passed for the module must match the length of DdrawExports.
const bool ClassRegistered = HostRegisterClassFactory(CLSID_DirectDraw7, MakeDirectDraw);
const bool ModuleRegistered = HostRegisterModule("DDRAW.DLL", DdrawExports, 1);

}  // namespace

// ---- HostDisplay.h ----

void HostSetVideoMemoryBudget(uint32_t bytes) {
  Hold hold;
  // Lowering the budget below what is in use frees nothing; free memory is then reported as 0.
  Reg().VideoMemoryBudget = bytes;
}

uint32_t HostVideoMemoryUsed() {
  Hold hold;
  return Reg().VideoMemoryUsed;
}

void HostMarkAllSurfacesLost() {
  Hold hold;
  for (SurfaceObject* surface : Reg().Surfaces) surface->MarkLost();
}

void HostFailNextCreation(HostDirectDrawKind kind) {
  Hold hold;
  // Stays set until a creation of this kind gets past its argument checks.
  Reg().FailNext[static_cast<int>(kind)] = true;
}

void HostFailSurfaceCall(HostSurfaceCall call, IDirectDrawSurface7* surface, DWORD caps,
                         int times, HRESULT result) {
  // Nothing may be stored for 0 times: TakeSurfaceFault erases a plan only when it counts down to
  // 0, so such an entry would fail forever.
  if (times == 0) return;
  Hold hold;
  // Cast to the object before losing its type, because TakeSurfaceFault compares with the object's
  // address, which can differ from the interface's.
  const void* target = surface != nullptr ? static_cast<SurfaceObject*>(surface) : nullptr;
  Reg().SurfaceFaults.push_back(
      {call, target, caps, times, result != 0 ? result : DDERR_GENERIC});
}

void HostClearSurfaceFaults() {
  Hold hold;
  Reg().SurfaceFaults.clear();
}

void HostRefuseDisplayModes(bool refused) {
  Hold hold;
  // Affects later SetDisplayMode calls only; the mode in force stays.
  Reg().ModesRefused = refused;
}

HostDirectDrawCounts HostGetDirectDrawCounts() {
  Hold hold;
  // A copy made under the hold, so the counts belong to one moment.
  return Reg().Counts;
}
