// The Direct3D device of the stand-in: its state store, scene, render target
// and viewport, and draws handed to the rasteriser over the surfaces'
// memory.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "host/HostDirect3DInternal.h"
#include "host/HostKernel.h"
#include "host/HostRaster.h"

namespace hostd3d {

namespace {

// Depths other than 16 and 32 leave need at 0 and are refused whatever the device reports.
bool RendersDepth(const D3DDEVICEDESC7& desc, DWORD bits) {
  const DWORD need = bits == 16 ? DDBD_16 : bits == 32 ? DDBD_32 : 0;
  return need && (desc.dwDeviceRenderBitDepth & need);
}

// Holds one reference to `next` instead of `slot`'s.
void HoldSurface(hostdd::SurfaceObject*& slot, hostdd::SurfaceObject* next) {
  // The new reference is taken before the old one is given back. When both are the same surface,
  // releasing first could drop its last reference and leave the slot with a dead object. A null
  // next just empties the slot.
  if (next) next->AddRef();
  if (slot) slot->Release();
  slot = next;
}

// The image points into the surface's own memory and copies no pixels, so it is built anew for
// each draw. The result of HostRasterFormatOf is not looked at here, because SetTexture and
// CheckRenderTarget refuse formats it cannot describe.
HostRasterImage ImageOf(const hostdd::SurfaceObject& s) {
  HostRasterImage image{s.Memory, s.Width, s.Height, s.Pitch, {}};
  HostRasterFormatOf(s.Format, &image.Format);
  return image;
}

}  // namespace

// The order of the tests decides the answer when several apply: missing 3D capability first, then
// a format the rasteriser or the device cannot render, then a lost surface.
HRESULT CheckRenderTarget(const D3DDEVICEDESC7& desc, const hostdd::SurfaceObject& surface) {
  if (!(surface.Caps & DDSCAPS_3DDEVICE)) return DDERR_INVALIDCAPS;
  HostRasterFormat format;
  if (!HostRasterFormatOf(surface.Format, &format) ||
      !RendersDepth(desc, surface.Format.dwRGBBitCount)) {
    return DDERR_INVALIDPIXELFORMAT;
  }
  if (surface.Unusable()) return DDERR_SURFACELOST;
  return D3D_OK;
}

DeviceObject::DeviceObject(Direct3DObject* parent, const D3DDEVICEDESC7& desc,
                           hostdd::SurfaceObject* target)
    : Parent(parent), Desc(desc), Target(nullptr) {
  // This reference keeps the Direct3D object alive for as long as the device lives; LetGo gives it
  // back.
  Parent->AddRef();
  // Target was set to null in the initialiser list, since HoldSurface releases whatever the slot
  // already holds.
  HoldSurface(Target, target);
  Viewport = {0, 0, static_cast<DWORD>(target->Width), static_cast<DWORD>(target->Height), 0, 1};
  // The attached Z-buffer is looked at once, here. One attached later does not switch ZENABLE on;
  // the caller must set that state.
  const bool depth = target->AttachedDepth != nullptr;
  for (DWORD s = 0; s < HostD3DRenderStateCount; ++s) {
    RenderStates[s] = HostD3DDefaultRenderState(s, depth);
  }
  // The whole table is filled, including state numbers that have no name, so a state that was
  // never set still reads as a defined value.
  for (DWORD stage = 0; stage < HostD3DStageCount; ++stage) {
    for (DWORD t = 0; t < HostD3DStageStateCount; ++t) {
      StageStates[stage][t] = HostD3DDefaultStageState(stage, t);
    }
  }
  ++St().Counts.Devices;
  // A program's debugger output shows which path it draws on.
  char line[64];
  std::snprintf(line, sizeof line, "Direct3D device made on a %dx%d surface\n", target->Width,
                target->Height);
  OutputDebugStringA(line);
}

HRESULT DeviceObject::QueryInterface(REFIID iid, void** out) {
  return Answer(iid, IID_IDirect3DDevice7, out);
}

// Undoes the constructor: the count goes down, and the references to target, textures and parent
// are given back. The parent goes last, after everything else the device holds.
void DeviceObject::LetGo() {
  --St().Counts.Devices;
  HoldSurface(Target, nullptr);
  for (hostdd::SurfaceObject*& texture : Textures) HoldSurface(texture, nullptr);
  Lights.clear();
  LightsOn.clear();
  Parent->Release();
  Parent = nullptr;
}

HRESULT DeviceObject::EnumTextureFormats(LPD3DENUMPIXELFORMATSCALLBACK callback, void* context) {
  hostdd::Hold hold;
  Recorder record(HostD3DMethod::EnumTextureFormats, this);
  if (!Alive) return record.Released();
  if (!callback) return record.Result(DDERR_INVALIDPARAMS);
  HRESULT fault;
  if (TakeFault(HostD3DFault::EnumTextureFormats, &fault)) return record.Result(fault);
  // The loop walks a copy, so a callback that leads to a changed configuration cannot invalidate
  // the iteration.
  const std::vector<DDPIXELFORMAT> formats = St().Config.TextureFormats;
  // Recorded before the first callback runs. A callback that cancels ends the loop early, but the
  // call still answers D3D_OK.
  record.Result(D3D_OK);
  // Taken by value: a callback that writes to the format changes neither the copy of the list nor
  // the configuration.
  for (DDPIXELFORMAT format : formats) {
    if (callback(&format, context) == D3DENUMRET_CANCEL) break;
  }
  return D3D_OK;
}

HRESULT DeviceObject::BeginScene() {
  hostdd::Hold hold;
  Recorder record(HostD3DMethod::BeginScene, this);
  if (!Alive) return record.Released();
  // Scenes do not nest; a second BeginScene fails and leaves the open scene open.
  if (InScene) return record.Result(D3DERR_SCENE_IN_SCENE);
  InScene = true;
  return record.Result(D3D_OK);
}

HRESULT DeviceObject::EndScene() {
  hostdd::Hold hold;
  Recorder record(HostD3DMethod::EndScene, this);
  if (!Alive) return record.Released();
  if (!InScene) return record.Result(D3DERR_SCENE_NOT_IN_SCENE);
  InScene = false;
  return record.Result(D3D_OK);
}

HRESULT DeviceObject::SetRenderTarget(IDirectDrawSurface7* surface, DWORD flags) {
  hostdd::Hold hold;
  Recorder record(HostD3DMethod::SetRenderTarget, this);
  // The arguments are recorded before any test, so refused calls show up in the record with what
  // they were given.
  record.Surface(surface);
  record.Args({flags});
  if (!Alive) return record.Released();
  if (!surface || flags != 0) return record.Result(DDERR_INVALIDPARAMS);
  hostdd::SurfaceObject* target = LiveSurface(surface);
  if (!target) return record.Released();
  const HRESULT unusable = CheckRenderTarget(Desc, *target);
  if (unusable != D3D_OK) return record.Result(unusable);
  // Reached after every test has passed, so a refused surface leaves the old target in place.
  HoldSurface(Target, target);  // the viewport stays as it was
  return record.Result(D3D_OK);
}

HRESULT DeviceObject::SetViewport(D3DVIEWPORT7* viewport) {
  hostdd::Hold hold;
  Recorder record(HostD3DMethod::SetViewport, this);
  if (viewport) {
    record.Args({viewport->dwX, viewport->dwY, viewport->dwWidth, viewport->dwHeight});
    const float z[2] = {viewport->dvMinZ, viewport->dvMaxZ};
    record.Floats(z, 2);
  }
  if (!Alive) return record.Released();
  if (!viewport) return record.Result(DDERR_INVALIDPARAMS);
  HRESULT fault;
  if (TakeFault(HostD3DFault::SetViewport, &fault)) return record.Result(fault);
  // Summed in 64 bits because the fields are full DWORDs. With dwX 0xFFFFFFFF and dwWidth 2, a
  // 32-bit sum would wrap to 1 and pass the test below; here it is 4294967297 and fails.
  const uint64_t right = uint64_t{viewport->dwX} + viewport->dwWidth;
  const uint64_t bottom = uint64_t{viewport->dwY} + viewport->dwHeight;
  // The far edges may touch the target's size: on a 640 wide target, x 0 with width 640 passes and
  // x 1 with width 640 does not. The depth range is stored without a test.
  if (viewport->dwWidth == 0 || viewport->dwHeight == 0 ||
      right > static_cast<uint64_t>(Target->Width) ||
      bottom > static_cast<uint64_t>(Target->Height)) {
    return record.Result(DDERR_INVALIDPARAMS);
  }
  Viewport = *viewport;
  return record.Result(D3D_OK);
}

HRESULT DeviceObject::SetTransform(D3DTRANSFORMSTATETYPE type, D3DMATRIX* matrix) {
  hostdd::Hold hold;
  Recorder record(HostD3DMethod::SetTransform, this);
  record.Args({type});
  if (matrix) record.Floats(&matrix->m[0][0], 16);
  if (!Alive) return record.Released();
  // A type other than these three leaves slot null and is refused below, with the stored matrices
  // untouched.
  D3DMATRIX* slot = type == D3DTRANSFORMSTATE_WORLD        ? &World
                    : type == D3DTRANSFORMSTATE_VIEW       ? &View
                    : type == D3DTRANSFORMSTATE_PROJECTION ? &Projection
                                                           : nullptr;
  if (!matrix || !slot) return record.Result(DDERR_INVALIDPARAMS);
  *slot = *matrix;
  return record.Result(D3D_OK);
}

HRESULT DeviceObject::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
  hostdd::Hold hold;
  Recorder record(HostD3DMethod::SetRenderState, this);
  record.Args({state, value});
  if (!Alive) return record.Released();
  // The range test comes first, so the fault lookup sees only numbers the array can hold. A
  // refused call keeps the old value. The value itself is not tested.
  if (state >= HostD3DRenderStateCount || TakeRenderStateFault(state)) {
    return record.Result(DDERR_INVALIDPARAMS);
  }
  RenderStates[state] = value;
  return record.Result(D3D_OK);
}

HRESULT DeviceObject::SetTexture(DWORD stage, IDirectDrawSurface7* texture) {
  hostdd::Hold hold;
  Recorder record(HostD3DMethod::SetTexture, this);
  record.Args({stage});
  record.Surface(texture);
  if (!Alive) return record.Released();
  if (stage >= HostD3DStageCount) return record.Result(DDERR_INVALIDPARAMS);
  hostdd::SurfaceObject* surface = nullptr;
  // A null texture skips the tests and leaves surface null, which makes HoldSurface empty the
  // stage.
  if (texture) {
    surface = LiveSurface(texture);
    if (!surface) return record.Released();
    HostRasterFormat format;
    if (!(surface->Caps & DDSCAPS_TEXTURE)) return record.Result(DDERR_INVALIDCAPS);
    if (!HostRasterFormatOf(surface->Format, &format)) {
      return record.Result(DDERR_INVALIDPIXELFORMAT);
    }
  }
  // Swapped in after the tests, so a failed call keeps the texture that was bound before.
  HoldSurface(Textures[stage], surface);
  return record.Result(D3D_OK);
}

HRESULT DeviceObject::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type,
                                           DWORD value) {
  hostdd::Hold hold;
  Recorder record(HostD3DMethod::SetTextureStageState, this);
  record.Args({stage, type, value});
  if (!Alive) return record.Released();
  if (stage >= HostD3DStageCount || type >= HostD3DStageStateCount ||
      TakeStageStateFault(stage, type)) {
    return record.Result(DDERR_INVALIDPARAMS);
  }
  StageStates[stage][type] = value;
  // Draw reads ADDRESSU and ADDRESSV and not ADDRESS, so the combined state has to be copied into
  // both. It does not work backwards: setting ADDRESSU alone later leaves ADDRESS at its old
  // value.
  if (type == D3DTSS_ADDRESS) {
    StageStates[stage][D3DTSS_ADDRESSU] = StageStates[stage][D3DTSS_ADDRESSV] = value;
  }
  return record.Result(D3D_OK);
}

HRESULT DeviceObject::DrawPrimitive(D3DPRIMITIVETYPE type, DWORD fvf, void* vertices, DWORD count,
                                    DWORD flags) {
  hostdd::Hold hold;
  Recorder record(HostD3DMethod::DrawPrimitive, this);
  record.Args({type, fvf, count, flags});
  // The size is worked out as size_t so that stride times count is not cut to 32 bits on a 64-bit
  // build. Recording comes before the scene test, so refused draws are recorded with their
  // vertices.
  record.Vertices(vertices, static_cast<size_t>(HostRasterVertexStride(fvf)) * count);
  if (!Alive) return record.Released();
  if (!InScene) {
    // Counted apart from Counts.Draws, so draws made without an open scene can be told from
    // completed ones.
    ++St().Counts.DrawsOutsideScene;
    return record.Result(D3DERR_SCENE_NOT_IN_SCENE);
  }
  // Null indices with count 0 mark the batch as not indexed.
  return record.Result(Draw({type, fvf, vertices, count, nullptr, 0}));
}

HRESULT DeviceObject::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, DWORD fvf, void* vertices,
                                           DWORD vertexCount, WORD* indices, DWORD indexCount,
                                           DWORD flags) {
  hostdd::Hold hold;
  Recorder record(HostD3DMethod::DrawIndexedPrimitive, this);
  record.Args({type, fvf, vertexCount, indexCount, flags});
  record.Vertices(vertices, static_cast<size_t>(HostRasterVertexStride(fvf)) * vertexCount);
  record.Indices(indices, indexCount);
  if (!Alive) return record.Released();
  if (!InScene) {
    ++St().Counts.DrawsOutsideScene;
    return record.Result(D3DERR_SCENE_NOT_IN_SCENE);
  }
  // Must be refused here: a null index pointer in the batch is how DrawPrimitive passes plain
  // vertices, so Draw could not tell the two apart.
  if (!indices) return record.Result(DDERR_INVALIDPARAMS);
  return record.Result(Draw({type, fvf, vertices, vertexCount, indices, indexCount}));
}

// Shared end of both draw calls, which have already taken the hold and tested the device and
// scene. Everything that can fail is tested before the first pixel is written, so a refused draw
// leaves the target as it was.
HRESULT DeviceObject::Draw(const HostRasterBatch& batch) {
  const HRESULT invalid = HostRasterCheck(batch);
  if (invalid != D3D_OK) return invalid;
  if (Target->Unusable()) return DDERR_SURFACELOST;
  if (Target->Busy()) return DDERR_SURFACEBUSY;
  HostRasterTarget target{ImageOf(*Target), nullptr, 0};
  const hostdd::SurfaceObject* depth = Target->AttachedDepth;
  // A depth surface that is not 16 bits, or is lost, is passed over and the draw goes on with a
  // null Depth. A busy one fails the draw instead.
  if (depth && depth->Format.dwZBufferBitDepth == 16 && !depth->Unusable()) {
    if (depth->Busy()) return DDERR_SURFACEBUSY;
    target.Depth = depth->Memory;
    target.DepthPitch = depth->Pitch;
  }

  HostRasterState state{};
  const uint64_t right = uint64_t{Viewport.dwX} + Viewport.dwWidth;
  const uint64_t bottom = uint64_t{Viewport.dwY} + Viewport.dwHeight;
  // SetRenderTarget keeps the viewport, so it can reach past a smaller new target. A 640x480
  // viewport on a 320x240 target is clipped to 0, 0, 320, 240. One starting at x 400 gets left and
  // right both 320, an empty rectangle.
  state.Clip = {static_cast<LONG>(std::min<uint64_t>(Viewport.dwX, Target->Width)),
                static_cast<LONG>(std::min<uint64_t>(Viewport.dwY, Target->Height)),
                static_cast<LONG>(std::min<uint64_t>(right, Target->Width)),
                static_cast<LONG>(std::min<uint64_t>(bottom, Target->Height))};
  const DWORD* rs = RenderStates;
  state.ShadeMode = rs[D3DRENDERSTATE_SHADEMODE];
  state.CullMode = rs[D3DRENDERSTATE_CULLMODE];
  state.ZEnable = rs[D3DRENDERSTATE_ZENABLE];
  state.ZWriteEnable = rs[D3DRENDERSTATE_ZWRITEENABLE];
  state.ZFunc = rs[D3DRENDERSTATE_ZFUNC];
  state.AlphaTestEnable = rs[D3DRENDERSTATE_ALPHATESTENABLE];
  state.AlphaFunc = rs[D3DRENDERSTATE_ALPHAFUNC];
  state.AlphaRef = rs[D3DRENDERSTATE_ALPHAREF];
  state.AlphaBlendEnable = rs[D3DRENDERSTATE_ALPHABLENDENABLE];
  state.SrcBlend = rs[D3DRENDERSTATE_SRCBLEND];
  state.DestBlend = rs[D3DRENDERSTATE_DESTBLEND];
  state.TextureFactor = rs[D3DRENDERSTATE_TEXTUREFACTOR];
  // Declared outside the loop because the stages keep pointers into it, which must stay valid
  // until HostRasterDraw returns.
  HostRasterImage images[HostD3DStageCount];
  for (DWORD s = 0; s < HostD3DStageCount; ++s) {
    const DWORD* ts = StageStates[s];
    HostRasterStage& stage = state.Stages[s];
    // Only the low 16 bits of TEXCOORDINDEX go on as the coordinate set: 0x00020001 becomes 1.
    // MAGFILTER is the one filter state handed over; MINFILTER and MIPFILTER are stored but do not
    // affect the draw.
    stage = {ts[D3DTSS_COLOROP],  ts[D3DTSS_COLORARG1], ts[D3DTSS_COLORARG2],
             ts[D3DTSS_ALPHAOP],  ts[D3DTSS_ALPHAARG1], ts[D3DTSS_ALPHAARG2],
             ts[D3DTSS_TEXCOORDINDEX] & 0xFFFF, ts[D3DTSS_ADDRESSU], ts[D3DTSS_ADDRESSV],
             ts[D3DTSS_MAGFILTER], ts[D3DTSS_BORDERCOLOR], nullptr};
    if (const hostdd::SurfaceObject* texture = Textures[s]) {
      // Applies to every bound texture, even on a stage whose operation is disabled, so a lost
      // texture left bound fails the draw.
      if (texture->Unusable()) return DDERR_SURFACELOST;
      if (texture->Busy()) return DDERR_SURFACEBUSY;
      images[s] = ImageOf(*texture);
      stage.Texture = &images[s];
    }
  }
  // Has to come before the pixels change, and after the last test so that a refused draw does not
  // trigger it.
  if (Target->IsPrimary()) hostdd::BeforePrimaryChanges(true);
  HostRasterDraw(batch, target, state);
  ++St().Counts.Draws;
  // Drawn into the front buffer, the picture shows at once, as after a Blt.
  if (Target->IsPrimary()) hostdd::PresentNow();
  return D3D_OK;
}

HRESULT DeviceObject::SetLight(DWORD index, D3DLIGHT7* light) {
  hostdd::Hold hold;
  Recorder record(HostD3DMethod::SetLight, this);
  record.Args({index, light ? static_cast<DWORD>(light->dltType) : 0});
  if (!Alive) return record.Released();
  if (!light) return record.Result(DDERR_INVALIDPARAMS);
  // Setting the same index again replaces the light. Draw does not read lights; they are kept for
  // Inspect to count.
  Lights[index] = *light;
  return record.Result(D3D_OK);
}

HRESULT DeviceObject::LightEnable(DWORD index, BOOL enable) {
  hostdd::Hold hold;
  Recorder record(HostD3DMethod::LightEnable, this);
  record.Args({index, static_cast<DWORD>(enable)});
  if (!Alive) return record.Released();
  // An index never given to SetLight gets an entry too. Disabling stores false and does not remove
  // the entry.
  LightsOn[index] = enable != FALSE;
  return record.Result(D3D_OK);
}

HRESULT DeviceObject::SetMaterial(D3DMATERIAL7* material) {
  hostdd::Hold hold;
  Recorder record(HostD3DMethod::SetMaterial, this);
  if (material) {
    // The material is four colours of four floats and a power, so 17 values. They are copied out
    // so they can be recorded as one flat array.
    float values[sizeof *material / sizeof(float)];
    std::memcpy(values, material, sizeof values);
    record.Floats(values, sizeof values / sizeof values[0]);
  }
  if (!Alive) return record.Released();
  if (!material) return record.Result(DDERR_INVALIDPARAMS);
  Material = *material;
  return record.Result(D3D_OK);
}

// Takes no hold and adds no references itself, unlike the interface methods. The surface pointers
// it hands out are the device's own.
void DeviceObject::Inspect(HostD3DDeviceView* view) const {
  view->InScene = InScene;
  view->RenderTarget = Target;
  for (DWORD s = 0; s < HostD3DStageCount; ++s) view->Textures[s] = Textures[s];
  view->Viewport = Viewport;
  // Both copies use the size of the device's arrays, so the view's arrays must be at least as
  // large: 256 render states, and 8 stages of 32 states.
  std::memcpy(view->RenderStates, RenderStates, sizeof RenderStates);
  std::memcpy(view->StageStates, StageStates, sizeof StageStates);
  view->World = World;
  view->View = View;
  view->Projection = Projection;
  view->Material = Material;
  view->LightsSet = static_cast<int>(Lights.size());
  // Counts the entries that are true, since disabled lights stay in the map. The result can exceed
  // LightsSet when an index was enabled without SetLight.
  view->LightsEnabled = static_cast<int>(
      std::count_if(LightsOn.begin(), LightsOn.end(), [](const auto& on) { return on.second; }));
}

}  // namespace hostd3d
