// The Direct3D layer's global record: the Direct3D object, the chosen
// device's description, texture limits and formats, the texture-piece table,
// the draw-target flags, and the four device slots, each one device with its
// cached states and vertex batch.
#pragma once

#include <cstdint>

#include "ZkColorFormat.h"
#include "d3d/Surface3DData.h"
#include "host/HostDirect3D.h"

constexpr int D3DDeviceSlotCount = 4;
constexpr int D3DStageSlots = 4;  // texture stages a blend setup uses

// ---- Texture formats, one per kind of graph texture ----
enum TextureFormatIndex {
  TexFmtPlain16,
  TexFmtPlain32,
  TexFmtAlpha16,
  TexFmtAlpha32,
  TexFmtAlphaTest16,
  TexFmtAlphaTest32,
  TexFmtTarget16,
  TexFmtTarget32,
  TexFmtTargetAlpha,
  TextureFormatCount
};

// Empty while TexColorFormat.ColorBitDepth is 0.
struct TextureFormat {
  DDPIXELFORMAT TexPixelFormat;  // handed to DirectDraw for a texture surface
  ColorFormat TexColorFormat;    // what the software side converts pixels with
};

// ---- Vertex batch ----
enum VertexType { VertexTypeUntextured, VertexTypeTextured, VertexTypeBlendGraph };

struct VertexUntextured {  // FVF 0x44
  float X, Y, Z, Rhw;
  uint32_t Diffuse;
};
struct VertexTextured {  // FVF 0x144
  float X, Y, Z, Rhw;
  uint32_t Diffuse;
  float U, V;
};
struct VertexBlendGraph {  // FVF 0x2C4: blend-factor texture, then image
  float X, Y, Z, Rhw;
  uint32_t Diffuse, Specular;
  float U1, V1, U2, V2;
};
static_assert(sizeof(VertexUntextured) == 20 && sizeof(VertexTextured) == 28 &&
                  sizeof(VertexBlendGraph) == 40,
              "vertex layouts of the three formats");

constexpr DWORD VertexFvf[3] = {0x44, 0x144, 0x2C4};
constexpr int VertexCapacity[3] = {3225, 2340, 1638};  // each array below 64 KB

struct VertexBatchBuffer {
  VertexUntextured Untextured[3225];
  VertexTextured Textured[2340];
  VertexBlendGraph BlendGraph[1638];
};

// ---- Device slot ----
enum StateCacheIndex {
  CacheAlphaTestEnable,
  CacheAlphaRef,
  CacheAlphaFunc,
  CacheAlphaBlendEnable,
  CacheTextureFactor,
  CacheSrcBlend,
  CacheDestBlend,
  StateCacheCount
};

struct TextureStageCache {
  IDirectDrawSurface7* StageTexture;
  uint16_t AlphaArg1, AlphaArg2, AlphaOp, ColorArg1, ColorArg2, ColorOp;
};

struct D3DDeviceSlot {
  int InUse;
  IDirect3DDevice7* Device;  // null while released for a restore
  IDirectDrawSurface7* CreationSurface;
  IDirectDrawSurface7* RenderTarget;
  IDirectDrawSurface7* Texture;
  IDirectDrawSurface7* BlendTexture;
  int ColorModulate, AlphaModulate;
  int DeviceBlendMode;
  int BlendBorder, BlendRange;
  int AlphaChannel, AlphaTest;
  int BlendStatesDirty;
  int TextureDirty;
  int DiscardBatch;
  int ReapplyAll;
  int StateCache[StateCacheCount];
  int StageCount;
  TextureStageCache StageCache[D3DStageSlots];
  int SceneOpen;
  int TextureFilter;  // 0 point, 1 linear
  int ZEnable, ZWrite;
  int ShadeMode;
  int TextureAddress;
  int Perspective, Lighting, ColorKeyEnable;
  void* WritePointer;
  int PendingCount;
  int VertexType;
  int PrimitiveType;
  D3DVIEWPORT7 Viewport;
  VertexBatchBuffer BatchBuffers;
};

// ---- The global record ----
struct D3DSystemStateRecord {
  IDirect3D7* Direct3DObject;  // null while Direct3D is down
  int CurrentSlot;             // the slot all drawing uses (always 0)
  D3DDEVICEDESC7 DeviceDesc;   // dpcTriCaps.dwTextureCaps holds the texture caps
  uint32_t MinTextureSize;
  uint32_t MaxTextureSize;
  int ForcedTextureSize;
  Surface3DDataTable Pieces;
  float BlendTextureWidth, BlendTextureHeight;
  float BlendTextureInvWidth, BlendTextureInvHeight;
  uint32_t DiffuseColor;  // 0xAARRGGBB of the vertices
  TextureFormat TextureFormatTable[TextureFormatCount];
  int FrontBufferTarget;  // the device renders into the front surface
  int DrawFallback2D;     // the target is a graph Direct3D cannot render into
  // Where the draw target lies inside its surface (a derived graph's place
  // in its parent's texture or surface data); the viewport adds it.
  int TargetOriginX, TargetOriginY;
  DDPIXELFORMAT ZBufferFormat;
  int CaptureMethodIndex, CaptureMethodIndexAlpha;
  int UseMaxTextureSize;
  int QuadIntegerPathFlag;
  int Direct3DStarted;
  D3DDeviceSlot DeviceSlots[D3DDeviceSlotCount];  // kept by the start's clearing
};

extern D3DSystemStateRecord D3DSystemState;

// The slot when Direct3D is up and the slot holds a device, else null. A
// slot whose device could not be re-made counts as unusable.
D3DDeviceSlot* UsableDeviceSlot(int slot);
// Empties the batch: nothing pending, writing at the start of the array of
// the slot's vertex type.
void RestartDeviceBatch(D3DDeviceSlot& slot);
