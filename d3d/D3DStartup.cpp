/*
 * Starts, ends, releases and re-acquires Direct3D 7, with D3DSystemState as the state shared by
 * all steps. G_D3D_Init runs in a fixed order: object, device enumeration, Z format, device slot,
 * texture formats, limits, with each step using what the one before left in the record. The
 * enumeration callbacks write their finds into the record and report through an int, and
 * FillEmptyTextureFormats then closes gaps in the format table that the lookups at the end read.
 * Around a restore, G_D3D_ReleaseObject must run before G_D3D_AcquireObject; Direct3DStarted stays
 * set between them.
 */
#include "d3d/D3DStartup.h"

#include <cstddef>
#include <cstring>

#include "core/AppLog.h"
#include "d3d/D3DDevice.h"
#include "d3d/D3DFrontEnd.h"
#include "display/DrawState.h"
#include "display/DrawSurfaces.h"
#include "display/GraphHandles.h"
#include "display/GraphRecord.h"
#include "display/ScreenState.h"
#include "render/ColorValues.h"

D3DSystemStateRecord D3DSystemState{};

namespace {

// Clears the pointer as well as releasing it, because a null Direct3DObject is how start, end and
// re-acquire tell that Direct3D is down. Calling it twice does no harm.
void ReleaseDirect3DObject() {
  D3DSystemStateRecord& d = D3DSystemState;
  if (d.Direct3DObject != nullptr) d.Direct3DObject->Release();
  d.Direct3DObject = nullptr;
}

// Writes the interface straight into the record, which then owns that reference until
// ReleaseDirect3DObject. Every failure path sets the pointer to null, so a refused query cannot
// pass for a running Direct3D.
int QueryDirect3DObject() {
  IDirectDraw7* directDraw = GetDirectDrawInterface();
  IDirect3D7*& object = D3DSystemState.Direct3DObject;
  if (directDraw == nullptr ||
      directDraw->QueryInterface(IID_IDirect3D7, reinterpret_cast<void**>(&object)) != S_OK ||
      object == nullptr) {
    object = nullptr;
    WriteAppLog("Direct3Dオブジェクトの作成に失敗しました\n");
    return -1;
  }
  return 0;
}

// Every piece and every slot let go without the Direct3D object, which the
// ordinary deletions ask for.
void ForgetStartWithoutObject() {
  D3DSystemStateRecord& d = D3DSystemState;
  DeleteEverySurface3DData();
  for (D3DDeviceSlot& slot : d.DeviceSlots) {
    if (slot.Device != nullptr) slot.Device->Release();
    // Zeroing the whole slot also resets InUse, the cached states and the batch, so nothing of the
    // released device remains in it.
    std::memset(&slot, 0, sizeof slot);
  }
  d.FrontBufferTarget = 0;
  d.Direct3DStarted = 0;
}

// Start-up failure after the device enumeration: what was taken goes again.
int FailStart(const char* logLine) {
  // Devices go before the object they were made from. The result is -1 on every call, so a caller
  // can return it directly; a null text means no log line.
  if (logLine != nullptr) WriteAppLog(logLine);
  G_D3D_DeleteAllDevices();
  ReleaseDirect3DObject();
  return -1;
}

// Must run after FillEmptyTextureFormats: an entry the device did not offer then shows the format
// copied into it.
void LogTextureFormats() {
  const D3DSystemStateRecord& d = D3DSystemState;
  const DWORD caps = d.DeviceDesc.dpcTriCaps.dwTextureCaps;
  IndentAppLog();
  WriteAppLogFormat("テクスチャ最大幅:%u 最小幅:%u ", d.MaxTextureSize, d.MinTextureSize);
  WriteAppLogFormat("描画制限: D_D3DPTEXTURECAPS_POW2 = %d  D_D3DPTEXTURECAPS_SQUAREONLY = %d ",
                    (caps & D3DPTEXTURECAPS_POW2) ? 1 : 0,
                    (caps & D3DPTEXTURECAPS_SQUAREONLY) ? 1 : 0);
  WriteAppLog("テクスチャピクセルフォーマット\n");
  WriteAppLog("\t通常グラフィック用\n");
  for (int i = TexFmtPlain16; i <= TexFmtPlain32; ++i) {
    const ColorFormat& f = d.TextureFormatTable[i].TexColorFormat;
    WriteAppLogFormat("\t\t BIT:%u  RED:%u  GREEN:%u  BLUE:%u ", f.ColorBitDepth, f.RW, f.GW,
                      f.BW);
    WriteAppLogFormat("\t\t RED:%06x GREEN:%06x BLUE:%06x \n", f.RM, f.GM, f.BM);
  }
  WriteAppLog("\tアルファチャンネル付きグラフィック用\n");
  for (int i = TexFmtAlpha16; i <= TexFmtAlpha32; ++i) {
    const ColorFormat& f = d.TextureFormatTable[i].TexColorFormat;
    WriteAppLogFormat("\t\t BIT:%u  ALPHA:%u  RED:%u  GREEN:%u  BLUE:%u ", f.ColorBitDepth, f.AW,
                      f.RW, f.GW, f.BW);
    WriteAppLogFormat("\t\t ALPHA:%08x RED:%08x GREEN:%08x BLUE:%08x \n", f.AM, f.RM, f.GM,
                      f.BM);
  }
  OutdentAppLog();
}

}  // namespace

int G_D3D_Init() {
  D3DSystemStateRecord& d = D3DSystemState;
  if (d.Direct3DObject != nullptr) return -1;
  WriteAppLog("Direct3D 関連の初期化を行います\n");
  // Clears the fields in front of DeviceSlots, including the pieces, the formats and
  // Direct3DStarted. A field added behind DeviceSlots would keep its old value through a start.
  std::memset(&d, 0, offsetof(D3DSystemStateRecord, DeviceSlots));

  WriteAppLog("Ｄｉｒｅｃｔ３Ｄオブジェクトを取得します\n");
  if (QueryDirect3DObject() != 0) return -1;
  WriteAppLog("Ｄｉｒｅｃｔ３Ｄオブジェクトを取得しました\n");

  int found = 0;
  // The enumeration can succeed without a matching device, so `found` is tested too. No device
  // slot has been filled yet, so releasing the object is enough here.
  if (d.Direct3DObject->EnumDevices(G_D3D_EnumDeviceCallback, &found) != D3D_OK || found == 0) {
    WriteAppLog("現在の画面モードで使用できる描画デバイスが見つかりませんでした\n");
    ReleaseDirect3DObject();
    return -1;
  }
  // Still 1 from the device enumeration; without the reset a missing Z format would go unnoticed.
  found = 0;
  if (d.Direct3DObject->EnumZBufferFormats(IID_IDirect3DHALDevice,
                                           G_D3D_EnumZBufferFormatCallback, &found) != D3D_OK ||
      found == 0) {
    return FailStart("使用可能なＺバッファが見つかりませんでした\n");
  }

  // A failed creation leaves CurrentSlot at 0, never at the -1 it returns.
  const int slot = G_D3D_CreateDevice(GetScreenBackSurface());
  if (slot == -1) {
    ReleaseDirect3DObject();
    return -1;
  }
  d.CurrentSlot = slot;
  G_D3D_DeviceNoOp(1, slot);
  IDirect3DDevice7* device = d.DeviceSlots[slot].Device;
  // The unsigned counter is tested before it is lowered, so the body sees 3, 2, 1, 0 and then
  // stops. A refusal counts at stage 0 alone; the higher stages may lack the state.
  for (DWORD stage = 4; stage-- > 0;) {
    if (device->SetTextureStageState(stage, D3DTSS_ADDRESS, D3DTADDRESS_CLAMP) != D3D_OK &&
        stage == 0) {
      return FailStart(nullptr);
    }
  }

  // Entries must read as empty here: the callback keeps the first plain format for an empty entry,
  // and the fallback pass copies into empty entries alone.
  std::memset(d.TextureFormatTable, 0, sizeof d.TextureFormatTable);
  // The callback sets this for a plain 16-bit format and no other, so a device offering just
  // 32-bit formats fails the start.
  found = 0;
  if (device->EnumTextureFormats(G_D3D_EnumTextureFormatCallback, &found) != D3D_OK ||
      found == 0) {
    return FailStart("使用可能なテクスチャフォーマットが見つかりませんでした\n");
  }
  FillEmptyTextureFormats();

  d.FrontBufferTarget = 1;
  const D3DDEVICEDESC7& desc = d.DeviceDesc;
  // One number serves both directions, so the smaller side is taken: a maximum of 2048 by 1024
  // gives 1024, which fits as width and as height.
  d.MinTextureSize = desc.dwMinTextureWidth < desc.dwMinTextureHeight ? desc.dwMinTextureWidth
                                                                      : desc.dwMinTextureHeight;
  d.MaxTextureSize = desc.dwMaxTextureWidth < desc.dwMaxTextureHeight ? desc.dwMaxTextureWidth
                                                                      : desc.dwMaxTextureHeight;
  // A limit reported as 0 would leave no usable texture size, so fixed values replace it.
  if (d.MaxTextureSize == 0) d.MaxTextureSize = 256;
  if (d.MinTextureSize == 0) d.MinTextureSize = 32;
  d.CaptureMethodIndex = d.CaptureMethodIndexAlpha = -1;
  d.DrawFallback2D = 0;
  d.QuadIntegerPathFlag = 0;
  LogTextureFormats();

  WriteAppLog("Direct3D 関連の初期化は正常に終了しました\n");
  // Set last, so a start that failed halfway leaves it at 0 and the release and re-acquire calls
  // do nothing.
  d.Direct3DStarted = 1;
  return 0;
}

int G_D3D_End() {
  D3DSystemStateRecord& d = D3DSystemState;
  if (d.Direct3DObject == nullptr) {
    // A refused re-acquire left pieces and slots behind: they go now, so
    // the next start finds an empty table and slot 0 free.
    if (d.Direct3DStarted != 0) ForgetStartWithoutObject();
    return -1;
  }
  WriteAppLog("Direct3D 関連の終了処理を行います\n");
  // The order matters: the scene is closed and the texture unbound while the device still exists,
  // then surfaces, devices and finally the object go.
  G_D3D_EndScene();
  d.FrontBufferTarget = 0;
  G_D3D_SetDeviceTexture(nullptr, d.CurrentSlot);
  DeleteAllSurface3DData();
  G_D3D_DeleteAllDevices();
  ReleaseDirect3DObject();
  WriteAppLog("Direct3D 関連の終了処理は正常に終了しました\n");
  d.Direct3DStarted = 0;
  return 0;
}

namespace {

// Released surfaces must not stay bound: the cache forgets every texture.
void ForgetSlotTextures(D3DDeviceSlot& slot) {
  slot.Texture = nullptr;
  slot.BlendTexture = nullptr;
  for (TextureStageCache& stage : slot.StageCache) stage.StageTexture = nullptr;
}

// With the textures back, the draw target and the blend-factor graph are
// sent again: before, a texture target had no surface to give.
void ReselectAfterAcquire(D3DDeviceSlot& slot) {
  const DrawStateRecord& s = DrawState;
  // Makes the cached setters skip their comparison. The draw target, for example, was already
  // written to slot.RenderTarget by the caller and would otherwise look unchanged and not be sent.
  slot.ReapplyAll = 1;
  SetDrawTarget2D(s.DrawTarget);
  G_D3D_SetDrawTarget(s.DrawTarget);
  G_D3D_ApplyDrawClipArea(&s.DrawArea);
  const GraphRecord* blend = s.BlendGraphHandle != -1 ? GetGraphRecord(s.BlendGraphHandle)
                                                      : nullptr;
  G_D3D_SetBlendFactorGraph(blend, s.BlendGraphBorderParam, s.BlendGraphBorderRange);
  // Left at 1, it would make each cached setter flush the batch and send its state on every call.
  slot.ReapplyAll = 0;
}

}  // namespace

// Direct3DStarted is left at 1 on purpose of the later re-acquire, which tests it. A second
// release in a row still returns 0.
int G_D3D_ReleaseObject() {
  D3DSystemStateRecord& d = D3DSystemState;
  if (d.Direct3DStarted == 0) return -1;
  G_D3D_ReleaseDeviceInterface(d.CurrentSlot);
  // Covers all four slots, while the device interface is released for the current one.
  for (D3DDeviceSlot& slot : d.DeviceSlots) ForgetSlotTextures(slot);
  WriteAppLog("Ｄｉｒｅｃｔ３Ｄオブジェクトを解放します\n");
  if (d.Direct3DObject == nullptr) {
    WriteAppLog("Ｄｉｒｅｃｔ３Ｄオブジェクトは既に解放されています\n");
    return 0;
  }
  ReleaseDirect3DObject();
  WriteAppLog("Ｄｉｒｅｃｔ３Ｄオブジェクトを解放しました\n");
  return 0;
}

int G_D3D_AcquireObject() {
  D3DSystemStateRecord& d = D3DSystemState;
  if (d.Direct3DStarted == 0) return 0;
  WriteAppLog("Ｄｉｒｅｃｔ３Ｄオブジェクトを取得します\n");
  if (d.Direct3DObject != nullptr) {
    // The text is the system's own, line end and all.
    WriteAppLog("Ｄｉｒｅｃｔ３Ｄオブジェクトは既に取得されていますn");
    return 0;
  }
  if (QueryDirect3DObject() != 0) return -1;
  WriteAppLog("Ｄｉｒｅｃｔ３Ｄオブジェクトは正常に取得されました\n");
  D3DDeviceSlot& slot = d.DeviceSlots[d.CurrentSlot];
  // Both surfaces are fetched anew and stored before the device is acquired, so the slot does not
  // carry pointers from before the release.
  slot.CreationSurface = GetScreenPrimarySurface();
  slot.RenderTarget = GetDrawTargetSurface();
  // A device that cannot be had is not reported: the result is still 0, and the slot then counts
  // as unusable for the setters.
  if (G_D3D_AcquireDeviceInterface(d.CurrentSlot) == 0) ReselectAfterAcquire(slot);
  return 0;
}

// ---- Enumeration callbacks ----

HRESULT G_D3D_EnumDeviceCallback(char*, char*, D3DDEVICEDESC7* desc, void* found) {
  const bool tnl = desc->deviceGUID == IID_IDirect3DTnLHalDevice;
  if (!tnl && desc->deviceGUID != IID_IDirect3DHALDevice) return D3DENUMRET_OK;
  const int depth = GetScreenColorDepth();
  // A screen depth other than 16 or 32 gives 0, which rejects every device.
  const DWORD need = depth == 16 ? DDBD_16 : depth == 32 ? DDBD_32 : 0;
  if (need == 0 || (desc->dwDeviceRenderBitDepth & need) == 0) return D3DENUMRET_OK;
  *static_cast<int*>(found) = 1;
  D3DSystemState.DeviceDesc = *desc;
  return tnl ? D3DENUMRET_CANCEL : D3DENUMRET_OK;
}

namespace {

// DDPF_ALPHA marks alpha-only formats. Color formats with an alpha channel carry DDPF_ALPHAPIXELS
// instead and pass.
bool UnusableFormat(const DDPIXELFORMAT& f) {
  return (f.dwFlags & (DDPF_LUMINANCE | DDPF_BUMPLUMINANCE | DDPF_BUMPDUDV | DDPF_FOURCC |
                       DDPF_ALPHA)) != 0;
}

bool IsEmpty(const TextureFormat& entry) { return entry.TexColorFormat.ColorBitDepth == 0; }

}  // namespace

HRESULT G_D3D_EnumZBufferFormatCallback(DDPIXELFORMAT* format, void* found) {
  if (format == nullptr) return D3DENUMRET_CANCEL;
  if (UnusableFormat(*format)) return D3DENUMRET_OK;
  // The flags are compared for equality, so a Z format that also carries a stencil flag is passed
  // over. The first plain 16-bit match ends the enumeration.
  if (format->dwFlags != DDPF_ZBUFFER || format->dwZBufferBitDepth != 16) return D3DENUMRET_OK;
  D3DSystemState.ZBufferFormat = *format;
  *static_cast<int*>(found) = 1;
  return D3DENUMRET_CANCEL;
}

HRESULT G_D3D_EnumTextureFormatCallback(DDPIXELFORMAT* format, void* found) {
  if (format == nullptr || UnusableFormat(*format)) return D3DENUMRET_OK;
  TextureFormat entry{*format, {}};
  MakeColorFormatFromPixelFormat(format, &entry.TexColorFormat);
  TextureFormat* table = D3DSystemState.TextureFormatTable;
  const ColorFormat& c = entry.TexColorFormat;
  // The alpha mask picks the entry: 0xF000 is four bits, 0x8000 one bit, and 0xFF000000 eight
  // bits, which serves both 32-bit kinds. Other masks are ignored, and a later match overwrites an
  // earlier one.
  if (c.AW != 0) {
    if (c.AM == 0xF000u) table[TexFmtAlpha16] = entry;
    if (c.AM == 0xFF000000u) table[TexFmtAlpha32] = table[TexFmtAlphaTest32] = entry;
    if (c.AM == 0x8000u) table[TexFmtAlphaTest16] = entry;
    return D3DENUMRET_OK;
  }
  const int index = c.ColorBitDepth == 16 ? TexFmtPlain16 : c.ColorBitDepth == 32 ? TexFmtPlain32 : -1;
  if (index < 0) return D3DENUMRET_OK;
  // A later format replaces the first only when it is the screen's own.
  if (IsEmpty(table[index]) || ComparePixelFormatWithColorFormat(&c, GetScreenColorFormat())) {
    // With two 16-bit layouts on offer, the first fills the empty entry and the second replaces it
    // if it matches the screen; in the opposite order the matching one stays.
    table[index] = entry;
    if (index == TexFmtPlain16) *static_cast<int*>(found) = 1;
  }
  return D3DENUMRET_OK;
}

// Rows run top to bottom and later ones read what earlier ones filled. Without 32-bit formats,
// TexFmtPlain32 first takes the 16-bit format and TexFmtTarget32 then copies it. TexFmtAlpha16 has
// no fallback, so it can stay empty.
void FillEmptyTextureFormats() {
  static const int fallback[][2] = {
      {TexFmtPlain32, TexFmtPlain16},     {TexFmtAlpha32, TexFmtAlpha16},
      {TexFmtAlphaTest16, TexFmtAlpha16}, {TexFmtAlphaTest32, TexFmtAlpha32},
      {TexFmtTarget16, TexFmtPlain16},    {TexFmtTarget32, TexFmtPlain32},
      {TexFmtTargetAlpha, TexFmtAlpha32},
  };
  TextureFormat* table = D3DSystemState.TextureFormatTable;
  for (const auto& row : fallback) {
    if (IsEmpty(table[row[0]])) table[row[0]] = table[row[1]];
  }
}

// ---- Texture-format lookups ----

int G_D3D_GetTextureFormatIndex(const SurfaceCreateParam* param) {
  // Adding `wide` relies on each 32-bit index following its 16-bit partner: TexFmtAlpha16 is 2, so
  // 2 + 1 gives TexFmtAlpha32. Any depth but 16 counts as wide.
  const int wide = param->ColorBitDepth != 16 ? 1 : 0;
  if (param->DrawValid != 0) {
    // A drawable graph with alpha has one format for both depths. The flags must equal 1 here,
    // while below any nonzero value counts.
    return param->AlphaChFlag == 1 || param->AlphaTestFlag == 1 ? TexFmtTargetAlpha
                                                                : TexFmtTarget16 + wide;
  }
  if (param->AlphaChFlag != 0) return TexFmtAlpha16 + wide;
  if (param->AlphaTestFlag != 0) return TexFmtAlphaTest16 + wide;
  return TexFmtPlain16 + wide;
}

const ColorFormat* G_D3D_GetTextureColorFormatByParam(const SurfaceCreateParam* param) {
  return G_D3D_GetTextureColorFormat(G_D3D_GetTextureFormatIndex(param));
}

const ColorFormat* G_D3D_SelectTextureColorFormat(int alphaChannel, int alphaTest, int is32,
                                                  int drawValid) {
  SurfaceCreateParam param{};
  // The casts keep the low eight bits, so a flag of 256 would arrive as 0.
  param.AlphaChFlag = static_cast<uint8_t>(alphaChannel);
  param.AlphaTestFlag = static_cast<uint8_t>(alphaTest);
  param.ColorBitDepth = is32 != 0 ? 32 : 16;
  param.DrawValid = static_cast<uint8_t>(drawValid);
  return G_D3D_GetTextureColorFormatByParam(&param);
}

const DDPIXELFORMAT* G_D3D_GetTexturePixelFormat(int index) {
  if (index < 0 || index >= TextureFormatCount) return nullptr;
  const TextureFormat& entry = D3DSystemState.TextureFormatTable[index];
  return IsEmpty(entry) ? nullptr : &entry.TexPixelFormat;
}

// Unlike the pixel-format lookup, an empty entry is returned as it is, with ColorBitDepth 0; null
// means a bad index. The pointer leads into the global table, which the next start rewrites.
const ColorFormat* G_D3D_GetTextureColorFormat(int index) {
  if (index < 0 || index >= TextureFormatCount) return nullptr;
  return &D3DSystemState.TextureFormatTable[index].TexColorFormat;
}

// The start clears the flags and the Z callback fills them, so null means no Z format has been
// found.
const DDPIXELFORMAT* G_D3D_GetZBufferPixelFormat() {
  const DDPIXELFORMAT& format = D3DSystemState.ZBufferFormat;
  return format.dwFlags != 0 ? &format : nullptr;
}
