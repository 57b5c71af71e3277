// Controls of the Direct3D stand-in (HostDirect3D.h) for tests and the
// host: the switch, the configured device and format lists, the call
// recorder, fault injection, live counts and a look at a device's state.
// Everything here is process-wide and safe from any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/HostDirect3D.h"

// ---- The switch ----
// Off by default: the DirectDraw path draws the game's frames faster.
// ZK_DIRECT3D=1 in the environment turns it on (any other value leaves it
// off). Off, IDirectDraw7::QueryInterface(IID_IDirect3D7) fails and GetCaps
// reports no DDSCAPS_3DDEVICE or DDSCAPS_TEXTURE. A test call overrides the
// environment until HostD3DReset.
void HostEnableDirect3D(bool on);
bool HostDirect3DEnabled();

// ---- What the devices offer ----
struct HostD3DDevice {
  std::string Description;
  std::string Name;
  D3DDEVICEDESC7 Desc;  // Desc.deviceGUID names the device
};

struct HostD3DConfig {
  std::vector<HostD3DDevice> Devices;          // EnumDevices, in order
  std::vector<DDPIXELFORMAT> ZBufferFormats;   // EnumZBufferFormats, in order
  std::vector<DDPIXELFORMAT> TextureFormats;   // EnumTextureFormats, in order
};

// The default: one HAL device rendering 16 and 32 bits, textures 1 to 1024
// texels a side, D3DPTEXTURECAPS_POW2 set and SQUAREONLY clear; one 16-bit
// Z format (flags exactly DDPF_ZBUFFER); the six texture formats below.
// ZK_D3D_MAX_TEXTURE in the environment, read each time a default is made,
// sets the largest side instead: a power of two from 16 to 4096 (another
// value is ignored).
HostD3DConfig HostD3DDefaultConfig();
// The default's HAL device, for tests that vary one field.
HostD3DDevice HostD3DHalDevice();
// Takes effect for the next enumerations, devices and texture surfaces.
void HostD3DSetConfig(const HostD3DConfig& config);
HostD3DConfig HostD3DGetConfig();

enum class HostD3DFormat { R5G6B5, X1R5G5B5, X8R8G8B8, A1R5G5B5, A4R4G4B4, A8R8G8B8 };
DDPIXELFORMAT HostD3DPixelFormat(HostD3DFormat format);
DDPIXELFORMAT HostD3DZBufferFormat16();

// While Direct3D is switched on, texture surfaces (DDSCAPS_TEXTURE) must
// have a pixel format of the list (the display mode's when none is given)
// and a size that some configured device takes: within its minimum and
// maximum sides (0: no bound), a power of two when it has POW2, square when
// it has SQUAREONLY. Switched off, they are surfaces like any other.

// ---- Device states and their defaults ----
// Render states: ZENABLE D3DZB_TRUE when the creation surface has a depth
// buffer attached, else D3DZB_FALSE; FILLMODE SOLID; SHADEMODE GOURAUD;
// ZWRITEENABLE 1; ALPHATESTENABLE 0; LASTPIXEL 1; SRCBLEND ONE; DESTBLEND
// ZERO; CULLMODE CCW; ZFUNC LESSEQUAL; ALPHAREF 0; ALPHAFUNC ALWAYS;
// DITHERENABLE 0; ALPHABLENDENABLE 0; TEXTUREFACTOR 0xFFFFFFFF;
// TEXTUREPERSPECTIVE 1; CLIPPING 1; LIGHTING 1; COLORVERTEX 1; every other 0.
DWORD HostD3DDefaultRenderState(DWORD state, bool depthAttached);
// Stage states: COLOROP MODULATE and ALPHAOP SELECTARG1 on stage 0, DISABLE
// on stages 1-7; COLORARG1 and ALPHAARG1 TEXTURE; COLORARG2 and ALPHAARG2
// CURRENT; TEXCOORDINDEX the stage's number; ADDRESS, ADDRESSU, ADDRESSV
// WRAP; MAGFILTER and MINFILTER POINT; MIPFILTER NONE (no mipmaps); every
// other 0.
DWORD HostD3DDefaultStageState(DWORD stage, DWORD type);

struct HostD3DDeviceView {
  bool InScene;
  IDirectDrawSurface7* RenderTarget;
  IDirectDrawSurface7* Textures[HostD3DStageCount];
  D3DVIEWPORT7 Viewport;
  DWORD RenderStates[HostD3DRenderStateCount];
  DWORD StageStates[HostD3DStageCount][HostD3DStageStateCount];
  D3DMATRIX World;
  D3DMATRIX View;
  D3DMATRIX Projection;
  D3DMATERIAL7 Material;
  int LightsSet;      // lights given with SetLight
  int LightsEnabled;  // of those, enabled
};
// False for anything but a live device.
bool HostD3DInspect(IDirect3DDevice7* device, HostD3DDeviceView* view);

// ---- Counts ----
// Each device made also writes "Direct3D device made on a WxH surface" to
// the debugger output (standard error with ZK_DEBUG_STDERR=1).
struct HostD3DCounts {
  int Direct3DObjects;  // live IDirect3D7 objects
  int Devices;          // live devices
  int Draws;            // draw calls that drew, since the process started
  int DrawsOutsideScene;
  int ReleasedObjectCalls;  // calls on, or with, an object already released
};
HostD3DCounts HostD3DGetCounts();

// ---- The call recorder ----
enum class HostD3DMethod {
  QueryInterface,  // IDirectDraw7::QueryInterface(IID_IDirect3D7)
  EnumDevices,
  EnumZBufferFormats,
  CreateDevice,
  EnumTextureFormats,
  BeginScene,
  EndScene,
  SetRenderTarget,
  SetViewport,
  SetTransform,
  SetRenderState,
  SetTexture,
  SetTextureStageState,
  DrawPrimitive,
  DrawIndexedPrimitive,
  Load,
  SetLight,
  LightEnable,
  SetMaterial,
  AddRef,   // recorded only on a released object
  Release,  // recorded only on a released object
};
const char* HostD3DMethodName(HostD3DMethod method);

// One call as made. Args and Surfaces by method:
//   EnumZBufferFormats, CreateDevice: Guid (CreateDevice: Surfaces {surface})
//   SetRenderTarget: Surfaces {surface}, Args {flags}
//   SetViewport: Args {x, y, width, height}, Floats {minZ, maxZ}
//   SetTransform: Args {type}, Floats {16 matrix values, row by row}
//   SetRenderState: Args {state, value}
//   SetTexture: Args {stage}, Surfaces {texture}
//   SetTextureStageState: Args {stage, type, value}
//   DrawPrimitive: Args {type, fvf, count, flags}, Vertices
//   DrawIndexedPrimitive: Args {type, fvf, vertexCount, indexCount, flags},
//     Vertices (vertexCount of them), Indices
//   Load: Surfaces {dest, source}, Args {x, y, left, top, right, bottom,
//     flags} (a null point as 0, 0; a null rectangle as the whole source)
//   SetLight: Args {index, type}; LightEnable: Args {index, enable}
//   SetMaterial: Floats {diffuse, ambient, specular, emissive (r, g, b, a
//     each), power}
struct HostD3DCall {
  HostD3DMethod Method;
  const void* Object;  // the interface called
  GUID Guid;
  std::vector<DWORD> Args;
  std::vector<const void*> Surfaces;
  std::vector<float> Floats;
  std::vector<uint8_t> Vertices;  // copies, in the call's vertex format
  std::vector<WORD> Indices;
  HRESULT Result;
  bool ReleasedObject;  // the call reached an object already released
};

// On: every call from now on is kept, until taken. Off (the default): none.
void HostD3DRecordCalls(bool on);
// The calls kept so far, oldest first; the record starts empty again.
std::vector<HostD3DCall> HostD3DTakeCalls();

// ---- Fault injection ----
enum class HostD3DFault {
  QueryInterface,      // default result E_NOINTERFACE
  EnumDevices,         // the three enumerations: DDERR_GENERIC, no callback
  EnumZBufferFormats,
  EnumTextureFormats,
  CreateDevice,        // DDERR_GENERIC
  SetViewport,         // DDERR_INVALIDPARAMS, the viewport kept
  Load,                // DDERR_GENERIC; DDERR_SURFACEBUSY for a busy device
  TextureLock,         // Lock of a video-memory texture: DDERR_GENERIC
  TemporaryTextureLock,      // Lock of a system-memory texture
  TextureCreation,           // CreateSurface of a video-memory texture:
                             // DDERR_OUTOFVIDEOMEMORY
  TemporaryTextureCreation,  // of a system-memory texture: DDERR_OUTOFMEMORY
};
// The next `times` such calls fail (-1: every one until cleared) with
// `result`, or the fault's default for 0. A failing call changes nothing.
void HostD3DFail(HostD3DFault fault, int times = 1, HRESULT result = 0);
// SetRenderState of `state`, SetTextureStageState of (`stage`, `type`):
// DDERR_INVALIDPARAMS the next `times` times, the value not kept.
void HostD3DFailRenderState(DWORD state, int times = 1);
void HostD3DFailStageState(DWORD stage, DWORD type, int times = 1);
void HostD3DClearFaults();

// Back to the start: the default configuration, no faults, the recorder off
// and empty, the switch as the environment sets it.
void HostD3DReset();
