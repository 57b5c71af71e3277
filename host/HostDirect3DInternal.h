// Shared state of the Direct3D stand-in's files (objects, recorder, faults,
// textures). Everything here runs under the DirectDraw stand-in's hold
// (hostdd::Hold), which also guards the surfaces the devices draw into.
// Only host/ includes this.
#pragma once

#include <initializer_list>
#include <map>
#include <utility>
#include <vector>

#include "host/HostDirect3D.h"
#include "host/HostDirect3DFake.h"
#include "host/HostDirectDrawInternal.h"
#include "host/HostRaster.h"

namespace hostd3d {

constexpr int FaultKinds = static_cast<int>(HostD3DFault::TemporaryTextureCreation) + 1;

struct FaultPlan {
  int Times = 0;  // -1: until cleared
  HRESULT Result = 0;
};

struct State {
  bool SwitchSet = false;  // a test call overrides the environment
  bool SwitchOn = false;
  HostD3DConfig Config = HostD3DDefaultConfig();
  HostD3DCounts Counts{};
  bool Recording = false;
  std::vector<HostD3DCall> Calls;
  FaultPlan Faults[FaultKinds];
  std::map<DWORD, int> RenderStateFaults;
  std::map<std::pair<DWORD, DWORD>, int> StageStateFaults;
  // Released objects keep their memory, so that a call on one is answered.
  std::vector<IUnknown*> Released;
};
State& St();

bool Enabled();
// True (and one failure used up) when the fault is planned; `result` gets
// its result.
bool TakeFault(HostD3DFault fault, HRESULT* result);
bool TakeRenderStateFault(DWORD state);
bool TakeStageStateFault(DWORD stage, DWORD type);

// The live DirectDraw surface behind an interface pointer, or null for a
// pointer to no surface alive (released, or never one).
hostdd::SurfaceObject* LiveSurface(IDirectDrawSurface7* surface);
bool SameRasterFormat(const DDPIXELFORMAT& a, const DDPIXELFORMAT& b);

// One call for the recorder: filled while the call runs, kept by Result.
class Recorder {
 public:
  Recorder(HostD3DMethod method, const void* object);
  Recorder(const Recorder&) = delete;
  Recorder& operator=(const Recorder&) = delete;
  bool On() const { return On_; }
  void Args(std::initializer_list<DWORD> args);
  void Surface(const void* surface);
  void Floats(const float* values, size_t count);
  void Guid(const GUID& guid);
  void Vertices(const void* vertices, size_t bytes);
  void Indices(const WORD* indices, size_t count);
  // Keeps the call with its result (when recording) and returns the result.
  HRESULT Result(HRESULT result);
  // A call on, or with, a released object: counted, DDERR_INVALIDOBJECT.
  HRESULT Released();

 private:
  bool On_;
  HostD3DCall Call_;
};

// Reference counting of the Direct3D objects. A released object keeps its
// memory, so that a call on it is answered (DDERR_INVALIDOBJECT), recorded
// and counted instead of reaching freed memory.
template <typename Interface>
class LiveObject : public Interface {
 public:
  ULONG AddRef() override {
    hostdd::Hold hold;
    if (!Alive) {
      Recorder(HostD3DMethod::AddRef, this).Released();
      return 0;
    }
    return ++References;
  }
  ULONG Release() override {
    hostdd::Hold hold;
    if (!Alive) {
      Recorder(HostD3DMethod::Release, this).Released();
      return 0;
    }
    if (--References > 0) return References;
    Alive = false;
    St().Released.push_back(this);
    LetGo();
    return 0;
  }
  bool Alive = true;

 protected:
  // This object as `own` or IUnknown, one reference more.
  HRESULT Answer(REFIID iid, REFIID own, void** out) {
    if (!out) return E_POINTER;
    hostdd::Hold hold;
    *out = nullptr;
    if (!Alive) return DDERR_INVALIDOBJECT;
    if (iid != own && iid != IID_IUnknown) return E_NOINTERFACE;
    ++References;
    *out = static_cast<Interface*>(this);
    return S_OK;
  }
  // The last reference went: let go of what the object holds.
  virtual void LetGo() = 0;

 private:
  ULONG References = 1;
};

class Direct3DObject;

// D3D_OK for a surface a device of `desc` can render into (DDSCAPS_3DDEVICE,
// RGB in a depth the device renders, not lost), or why not.
HRESULT CheckRenderTarget(const D3DDEVICEDESC7& desc, const hostdd::SurfaceObject& surface);

class DeviceObject final : public LiveObject<IDirect3DDevice7> {
 public:
  DeviceObject(Direct3DObject* parent, const D3DDEVICEDESC7& desc, hostdd::SurfaceObject* target);
  HRESULT QueryInterface(REFIID iid, void** out) override;
  HRESULT EnumTextureFormats(LPD3DENUMPIXELFORMATSCALLBACK callback, void* context) override;
  HRESULT BeginScene() override;
  HRESULT EndScene() override;
  HRESULT SetRenderTarget(IDirectDrawSurface7* surface, DWORD flags) override;
  HRESULT SetViewport(D3DVIEWPORT7* viewport) override;
  HRESULT SetTransform(D3DTRANSFORMSTATETYPE type, D3DMATRIX* matrix) override;
  HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
  HRESULT SetTexture(DWORD stage, IDirectDrawSurface7* texture) override;
  HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override;
  HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, DWORD fvf, void* vertices, DWORD count,
                        DWORD flags) override;
  HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, DWORD fvf, void* vertices, DWORD vertexCount,
                               WORD* indices, DWORD indexCount, DWORD flags) override;
  HRESULT Load(IDirectDrawSurface7* dest, POINT* point, IDirectDrawSurface7* source,
               RECT* sourceRect, DWORD flags) override;  // HostDirect3DTextures.cpp
  HRESULT SetLight(DWORD index, D3DLIGHT7* light) override;
  HRESULT LightEnable(DWORD index, BOOL enable) override;
  HRESULT SetMaterial(D3DMATERIAL7* material) override;

  void Inspect(HostD3DDeviceView* view) const;

 private:
  ~DeviceObject() override = default;
  void LetGo() override;
  // Draws a checked batch into the render target.
  HRESULT Draw(const HostRasterBatch& batch);

  Direct3DObject* Parent;  // one reference held
  D3DDEVICEDESC7 Desc;
  hostdd::SurfaceObject* Target;                       // one reference held
  hostdd::SurfaceObject* Textures[HostD3DStageCount] = {};  // one reference each
  bool InScene = false;
  D3DVIEWPORT7 Viewport;
  DWORD RenderStates[HostD3DRenderStateCount];
  DWORD StageStates[HostD3DStageCount][HostD3DStageStateCount];
  D3DMATRIX World{}, View{}, Projection{};
  D3DMATERIAL7 Material{};
  std::map<DWORD, D3DLIGHT7> Lights;
  std::map<DWORD, bool> LightsOn;
};

class Direct3DObject final : public LiveObject<IDirect3D7> {
 public:
  explicit Direct3DObject(hostdd::DirectDrawObject* owner);
  HRESULT QueryInterface(REFIID iid, void** out) override;
  HRESULT EnumDevices(LPD3DENUMDEVICESCALLBACK7 callback, void* context) override;
  HRESULT CreateDevice(REFCLSID device, IDirectDrawSurface7* surface,
                       IDirect3DDevice7** out) override;
  HRESULT EnumZBufferFormats(REFCLSID device, LPD3DENUMPIXELFORMATSCALLBACK callback,
                             void* context) override;

 private:
  ~Direct3DObject() override = default;
  void LetGo() override;
  hostdd::DirectDrawObject* Owner;  // one reference held
};

}  // namespace hostd3d
