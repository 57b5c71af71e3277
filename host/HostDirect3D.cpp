// The Direct3D object of the stand-in, taken from the DirectDraw object, its
// switch, the live-object checks and the counts of HostDirect3DFake.h.
#include <cstdlib>
#include <cstring>

#include "host/HostDirect3DHooks.h"
#include "host/HostDirect3DInternal.h"

// Hands out Direct3D objects from a DirectDraw object, lists the configured devices and depth
// formats, and creates devices on a surface. The switch, configuration, counts and recorded calls
// sit in one shared State, which the public functions use under hostdd::Hold; Enabled and
// LiveSurface take no hold and leave that to their callers. An object's method starts a record,
// rejects a released object or a missing argument, lets a planted fault answer, and only then does
// its work. The switch matters when an object is asked for; one already handed out keeps working.
const IID IID_IDirect3D7 = {
    0x7a3c1e01, 0x5e2b, 0x4c11, {0x9a, 0x10, 0x2d, 0x44, 0x6b, 0x02, 0x00, 0x01}};
const IID IID_IDirect3DDevice7 = {
    0x7a3c1e02, 0x5e2b, 0x4c11, {0x9a, 0x10, 0x2d, 0x44, 0x6b, 0x02, 0x00, 0x02}};
const GUID IID_IDirect3DHALDevice = {
    0x7a3c1e03, 0x5e2b, 0x4c11, {0x9a, 0x10, 0x2d, 0x44, 0x6b, 0x02, 0x00, 0x03}};
const GUID IID_IDirect3DTnLHalDevice = {
    0x7a3c1e04, 0x5e2b, 0x4c11, {0x9a, 0x10, 0x2d, 0x44, 0x6b, 0x02, 0x00, 0x04}};
const GUID IID_IDirect3DRGBDevice = {
    0x7a3c1e05, 0x5e2b, 0x4c11, {0x9a, 0x10, 0x2d, 0x44, 0x6b, 0x02, 0x00, 0x05}};
const GUID IID_IDirect3DRefDevice = {
    0x7a3c1e06, 0x5e2b, 0x4c11, {0x9a, 0x10, 0x2d, 0x44, 0x6b, 0x02, 0x00, 0x06}};

namespace hostd3d {

State& St() {
  // Never destroyed, so calls made while the process exits still find it.
  static auto* state = new State;
  return *state;
}

bool Enabled() {
  const State& s = St();
  // An explicit HostEnableDirect3D wins over the environment. Until then the variable is read on
  // each call, and only exactly "1" turns Direct3D on.
  if (s.SwitchSet) return s.SwitchOn;
  const char* env = std::getenv("ZK_DIRECT3D");
  return env && std::strcmp(env, "1") == 0;
}

hostdd::SurfaceObject* LiveSurface(IDirectDrawSurface7* surface) {
  // The address is looked up among the live surfaces before the pointer is used as an object, so a
  // surface that is no longer registered gives null.
  if (!surface || !hostdd::Reg().Live.count(surface)) return nullptr;
  return static_cast<hostdd::SurfaceObject*>(surface);
}

// ---- IDirect3D7 ----

Direct3DObject::Direct3DObject(hostdd::DirectDrawObject* owner) : Owner(owner) {
  // This reference keeps the DirectDraw object in existence for as long as Owner is set; LetGo
  // gives it back.
  Owner->AddRef();
  ++St().Counts.Direct3DObjects;
}

HRESULT Direct3DObject::QueryInterface(REFIID iid, void** out) {
  hostdd::Hold hold;
  // LetGo sets Owner to null, so Alive has to be tested before the request is passed on.
  if (out && Alive && iid == IID_IDirectDraw7) return Owner->QueryInterface(iid, out);
  return Answer(iid, IID_IDirect3D7, out);
}

void Direct3DObject::LetGo() {
  --St().Counts.Direct3DObjects;
  Owner->Release();
  Owner = nullptr;
}

HRESULT Direct3DObject::EnumDevices(LPD3DENUMDEVICESCALLBACK7 callback, void* context) {
  hostdd::Hold hold;
  Recorder record(HostD3DMethod::EnumDevices, this);
  if (!Alive) return record.Released();
  if (!callback) return record.Result(DDERR_INVALIDPARAMS);
  HRESULT fault;
  if (TakeFault(HostD3DFault::EnumDevices, &fault)) return record.Result(fault);
  // A copy, because a callback may change the configuration, with HostD3DReset for example, and
  // replace the list during the loop.
  const std::vector<HostD3DDevice> devices = St().Config.Devices;
  record.Result(D3D_OK);
  for (const HostD3DDevice& device : devices) {
    // The callback gets its own zero-terminated buffers and its own descriptor, so what it writes
    // there does not reach the configuration or the next device.
    std::vector<char> description(device.Description.begin(), device.Description.end());
    std::vector<char> name(device.Name.begin(), device.Name.end());
    description.push_back(0);
    name.push_back(0);
    D3DDEVICEDESC7 desc = device.Desc;
    if (callback(description.data(), name.data(), &desc, context) == D3DENUMRET_CANCEL) break;
  }
  // A callback that stops the listing early is no error.
  return D3D_OK;
}

HRESULT Direct3DObject::EnumZBufferFormats(REFCLSID device, LPD3DENUMPIXELFORMATSCALLBACK callback,
                                           void* context) {
  hostdd::Hold hold;
  Recorder record(HostD3DMethod::EnumZBufferFormats, this);
  record.Guid(device);
  if (!Alive) return record.Released();
  if (!callback) return record.Result(DDERR_INVALIDPARAMS);
  HRESULT fault;
  if (TakeFault(HostD3DFault::EnumZBufferFormats, &fault)) return record.Result(fault);
  const std::vector<DDPIXELFORMAT> formats = St().Config.ZBufferFormats;
  record.Result(D3D_OK);
  for (DDPIXELFORMAT format : formats) {
    if (callback(&format, context) == D3DENUMRET_CANCEL) break;
  }
  return D3D_OK;
}

HRESULT Direct3DObject::CreateDevice(REFCLSID device, IDirectDrawSurface7* surface,
                                     IDirect3DDevice7** out) {
  hostdd::Hold hold;
  Recorder record(HostD3DMethod::CreateDevice, this);
  record.Guid(device);
  record.Surface(surface);
  if (!Alive) return record.Released();
  if (!out) return record.Result(DDERR_INVALIDPARAMS);
  *out = nullptr;
  HRESULT fault;
  // Asked before the surface and the GUID are checked, so a planted fault answers even when those
  // are bad.
  if (TakeFault(HostD3DFault::CreateDevice, &fault)) return record.Result(fault);
  hostdd::SurfaceObject* target = LiveSurface(surface);
  // No surface at all is a bad argument, while one that is not live is answered as a released
  // object.
  if (!target) return surface ? record.Released() : record.Result(DDERR_INVALIDPARAMS);
  const HostD3DDevice* found = nullptr;
  for (const HostD3DDevice& d : St().Config.Devices) {
    // The loop runs to the end, so of two entries with the same GUID the later one counts. `found`
    // points into the configuration, which must not change until the device is made.
    if (d.Desc.deviceGUID == device) found = &d;
  }
  if (!found) return record.Result(D3DERR_INVALID_DEVICE);
  const HRESULT unusable = CheckRenderTarget(found->Desc, *target);
  if (unusable != D3D_OK) return record.Result(unusable);
  auto* made = new DeviceObject(this, found->Desc, target);
  *out = made;
  return record.Result(D3D_OK);
}

// ---- The hooks of the DirectDraw stand-in ----

HRESULT QueryDirect3D(hostdd::DirectDrawObject* owner, void** out) {
  // Checked before the record starts, so this failure is not recorded.
  if (!out) return E_POINTER;
  hostdd::Hold hold;
  Recorder record(HostD3DMethod::QueryInterface, owner);
  *out = nullptr;
  // While switched off, the DirectDraw object answers as if it had no such interface, and no
  // planted fault is asked for.
  if (!Enabled()) return record.Result(E_NOINTERFACE);
  HRESULT fault;
  if (TakeFault(HostD3DFault::QueryInterface, &fault)) return record.Result(fault);
  if (!owner->Initialized) return record.Result(DDERR_NOTINITIALIZED);
  *out = static_cast<IDirect3D7*>(new Direct3DObject(owner));
  return record.Result(S_OK);
}

DWORD DeviceSurfaceCaps() {
  hostdd::Hold hold;
  // With Direct3D off neither flag is given.
  return Enabled() ? DDSCAPS_3DDEVICE | DDSCAPS_TEXTURE : 0;
}

}  // namespace hostd3d

using hostd3d::St;

void HostEnableDirect3D(bool on) {
  hostdd::Hold hold;
  St().SwitchSet = true;
  St().SwitchOn = on;
}

bool HostDirect3DEnabled() {
  hostdd::Hold hold;
  return hostd3d::Enabled();
}

HostD3DCounts HostD3DGetCounts() {
  hostdd::Hold hold;
  return St().Counts;
}

bool HostD3DInspect(IDirect3DDevice7* device, HostD3DDeviceView* view) {
  hostdd::Hold hold;
  if (!device || !view) return false;
  // Only devices of this stand-in exist; a released one is kept, not freed.
  auto* object = static_cast<hostd3d::DeviceObject*>(device);
  if (!object->Alive) return false;
  object->Inspect(view);
  return true;
}

void HostD3DReset() {
  hostdd::Hold hold;
  hostd3d::State& s = St();
  // Gives the choice back to the environment variable; SwitchOn is not read while this is false.
  // Counts stay as they are, because an object still alive takes itself off in LetGo, and from a
  // zeroed count that would go below 0.
  s.SwitchSet = false;
  s.Config = HostD3DDefaultConfig();
  s.Recording = false;
  s.Calls.clear();
  HostD3DClearFaults();
}
