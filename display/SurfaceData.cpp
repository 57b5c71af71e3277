// Surface data: the table, the creation rules, colour keys, the Z buffer,
// locks, fills, restore and reference counts.
#include "display/SurfaceData.h"

#include <cstring>

#include "core/AppLog.h"
#include "core/TrackedMemory.h"
#include "d3d/D3DSeams.h"
#include "display/DisplaySeams.h"
#include "display/ScreenState.h"
#include "render/ColorValues.h"

// Keeps the pixel store entries behind 2D surfaces and textures in a handle table and gives
// callers one interface over three kinds of storage. AddSurfaceData settles the creation options,
// stores the record under a handle and has CreateSurfaceDataSurface build a texture, a memory
// image or an off-screen surface. Colour key, Z buffer, lock and fill calls then look the record
// up by handle and branch on UseMEMIMG or TextureFlag. The record's lock level and reference count
// are shared by its users, so each lock needs its own unlock.
SurfaceDataTable SurfaceDataHandles{};

namespace {

constexpr int SurfaceDataSideLimit = 65535;  // the record keeps 16-bit sizes

// Settles options that contradict each other before anything is built from them. For example, a
// non-texture request with AlphaChFlag 1 and SystemMemFlag 0 comes out with SystemMemFlag 1,
// AlphaTestFlag 0 and DrawValid 1, which sends it to a memory image instead of an off-screen
// surface.
SurfaceCreateParam Normalised(SurfaceCreateParam p) {
  if (p.TextureFlag == 1) {
    p.SystemMemFlag = 0;
    if (p.DrawValid == 1 || p.AlphaChFlag == 1) p.AlphaTestFlag = 0;
  } else {
    if (p.AlphaChFlag == 1 || p.BlendGraphFlag == 1) p.SystemMemFlag = 1;
    p.AlphaTestFlag = 0;
    p.DrawValid = 1;
  }
  return p;
}

// Takes 0x00RRGGBB apart: 0x00FF8040 gives red 255, green 128 and blue 64.
void Split(uint32_t rgb, int* red, int* green, int* blue) {
  *red = static_cast<int>((rgb >> 16) & 0xFF);
  *green = static_cast<int>((rgb >> 8) & 0xFF);
  *blue = static_cast<int>(rgb & 0xFF);
}

// The common start of each surface description here. Callers add their own caps, and must OR
// further bits into dwFlags so that the size and caps bits stay set.
DDSURFACEDESC2 SizedDescription(const SurfaceDataRecord& d) {
  DDSURFACEDESC2 desc{};
  desc.dwSize = sizeof desc;
  desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
  desc.dwWidth = d.Width;
  desc.dwHeight = d.Height;
  return desc;
}

int CreateTextureSurface(SurfaceDataRecord& d) {
  IDirectDraw7* directDraw = DirectDrawScreenState.DirectDraw;
  d.FormatIndex = G_D3D_GetTextureFormatIndex(&d.CreateParam);
  const DDPIXELFORMAT* format = G_D3D_GetTexturePixelFormat(d.FormatIndex);
  DDSURFACEDESC2 desc = SizedDescription(d);
  desc.dwFlags |= DDSD_PIXELFORMAT | DDSD_TEXTURESTAGE;
  desc.dwTextureStage = 0;
  desc.ddsCaps.dwCaps = DDSCAPS_TEXTURE | (d.CreateParam.DrawValid ? DDSCAPS_3DDEVICE : 0);
  // DDSCAPS2_TEXTUREMANAGE leaves the placing of the texture in video memory to the system.
  // Textures that are drawn into get DDSCAPS_3DDEVICE instead, so the two caps are not combined.
  if (d.CreateParam.DrawValid == 0) desc.ddsCaps.dwCaps2 = DDSCAPS2_TEXTUREMANAGE;
  if (format != nullptr) desc.ddpfPixelFormat = *format;
  // The null test comes first so that CreateSurface is not tried with an empty pixel format.
  if (format == nullptr || directDraw->CreateSurface(&desc, &d.Surface, nullptr) != DD_OK) {
    d.Surface = nullptr;
    WriteAppLog("テクスチャサーフェスの作成に失敗しました\n");
    WriteAppLogFormat("DrawValid:%d  AlphaChFlag%d  AlphaTestFlag:%d  ColorBitDepth:%d",
                      d.CreateParam.DrawValid, d.CreateParam.AlphaChFlag,
                      d.CreateParam.AlphaTestFlag, d.CreateParam.ColorBitDepth);
    return -1;
  }
  return 0;
}

int CreateImage(SurfaceDataRecord& d) {
  const SurfaceCreateParam& p = d.CreateParam;
  std::memset(&d.Image, 0, sizeof d.Image);
  int result;
  // A blend graph is a single 8-bit channel, with no colour key, palette or alpha.
  if (p.BlendGraphFlag == 1) {
    result = SetupMEMIMG(&d.Image, d.Width, d.Height, -1, 0, MEMIMGFormatChannel8, 0, 0, 0);
  } else {
    const int format = p.ColorBitDepth == 16 ? MEMIMGFormatRGB565 : MEMIMGFormatXRGB8888;
    // The alpha variant follows its plain format directly: RGB565 gives 10, or 11 with alpha, and
    // XRGB8888 gives 12, or 13.
    d.FormatIndex = (format == MEMIMGFormatRGB565 ? SurfaceFormatRgb565 : SurfaceFormatXrgb8888) +
                    (p.AlphaChFlag ? 1 : 0);
    // The entry's own key: at a re-creation the option may have changed since.
    int red, green, blue;
    Split(d.ColorKey, &red, &green, &blue);
    const uint32_t key =
        p.PaletteFlag ? 0xFFFFu
                      : MakeFormatColor(LookupMEMIMGColorFormat(format, p.AlphaChFlag, 0), red,
                                        green, blue, 255);
    result = SetupMEMIMG(&d.Image, d.Width, d.Height, -1, key, format, p.PaletteFlag,
                         p.AlphaChFlag, 1);
  }
  if (result < 0) {
    WriteAppLog("メモリイメージの作成に失敗しました\n");
    return -1;
  }
  return 0;
}

int CreateOffscreenSurface(SurfaceDataRecord& d) {
  IDirectDraw7* directDraw = DirectDrawScreenState.DirectDraw;
  d.FormatIndex = SurfaceFormatScreen;
  DDSURFACEDESC2 desc = SizedDescription(d);
  // A surface wider than the screen goes to system memory at once, as do all of them under
  // software rendering. The description names no pixel format, so DirectDraw uses that of the
  // display mode.
  const bool systemMemory = d.CreateParam.SystemMemFlag == 1 ||
                            d.Width > DirectDrawScreenState.ScreenWidth || SoftwareRender != 0;
  desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN |
                        (systemMemory ? DDSCAPS_SYSTEMMEMORY : DDSCAPS_VIDEOMEMORY | DDSCAPS_3DDEVICE);
  if (directDraw->CreateSurface(&desc, &d.Surface, nullptr) != DD_OK) {
    // When the first attempt fails, for instance for want of video memory, a plain system memory
    // surface is tried before giving up.
    desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
    if (directDraw->CreateSurface(&desc, &d.Surface, nullptr) != DD_OK) {
      d.Surface = nullptr;
      WriteAppLog("標準サーフェスの作成に失敗しました\n");
      return -1;
    }
  }
  // Records where the surface really ended up, since the fallback above may have moved it out of
  // video memory.
  DDSCAPS2 caps{};
  d.Surface->GetCaps(&caps);
  d.CreateParam.SystemMemFlag = (caps.dwCaps & DDSCAPS_VIDEOMEMORY) != 0 ? 0 : 1;
  d.CreateParam.DrawValid = 1;
  return 0;
}

// Undoes a creation that failed part way. The pointer and image are cleared so that the entry
// counts as having no image and CreateSurfaceDataSurface can be called on it again.
void CleanUpImage(SurfaceDataRecord& d) {
  if (d.Surface != nullptr) {
    d.Surface->Release();
    d.Surface = nullptr;
  }
  if (d.UseMEMIMG) FreeMEMIMG(&d.Image);
  std::memset(&d.Image, 0, sizeof d.Image);
}

// Looks at the buffers themselves and not at ZBufferFlag, because the flag outlives a release of
// the images.
bool HasZBuffer(const SurfaceDataRecord& d) {
  return d.ZSurface != nullptr || HasMEMIMGPixels(&d.ZImage) == 1;
}

// The format used for locks and fills. TextureFlag is tested first, and callers have to allow for
// a null result.
const ColorFormat* PixelColorFormat(const SurfaceDataRecord& d) {
  if (d.CreateParam.TextureFlag == 1) return G_D3D_GetTextureColorFormat(d.FormatIndex);
  if (d.UseMEMIMG == 1) return d.Image.Format;
  return GetScreenColorFormat();
}

}  // namespace

SurfaceDataRecord* GetSurfaceDataRecord(int handle) {
  return LookupHandleRecord(SurfaceDataHandles, handle, HandleKindSurfaceData);
}

int AddSurfaceData(int refCount, int width, int height, uint32_t colorKey,
                   const SurfaceCreateParam* param) {
  SurfaceDataTable& table = SurfaceDataHandles;
  if (table.UsedCount >= SurfaceDataSlotCount) {
    WriteAppLog("サーフェスのデータ数が許容量を越えました。\n");
    return -1;
  }
  // The limit guards the 16-bit fields: a width of 65536 would be stored as 0.
  if (width <= 0 || height <= 0 || width > SurfaceDataSideLimit ||
      height > SurfaceDataSideLimit) {
    return -1;
  }
  const int slot = FindNewHandleSlot(table);
  auto* d = static_cast<SurfaceDataRecord*>(ZK_ALLOC_ZEROED(sizeof(SurfaceDataRecord)));
  if (d == nullptr) {
    WriteAppLog("サーフェス用データを保存するメモリ領域の確保に失敗しました\n");
    return -1;
  }
  d->CreateParam = Normalised(*param);
  d->Width = static_cast<uint16_t>(width);
  d->Height = static_cast<uint16_t>(height);
  d->RefCount = refCount;
  d->ColorKey = colorKey;
  d->UseMEMIMG = d->CreateParam.SystemMemFlag == 1 || SoftwareScreensCase() ? 1 : 0;
  // The record goes into the table before its image exists, because CreateSurfaceDataSurface finds
  // it by handle. If creation fails, DeleteSurfaceData frees both the record and the slot.
  const int handle = StoreHandleRecord(table, slot, d, HandleKindSurfaceData);
  if (CreateSurfaceDataSurface(handle) == -1) {
    DeleteSurfaceData(handle);
    return -1;
  }
  SetSurfaceDataColorKey(handle);
  return handle;
}

int CreateSurfaceDataSurface(int handle) {
  if (GetDirectDrawInterface() == nullptr) return -1;
  SurfaceDataRecord* d = GetSurfaceDataRecord(handle);
  if (d == nullptr) return -1;
  // Made already: a second call must not drop the pixels it has.
  if (d->Surface != nullptr || (d->UseMEMIMG == 1 && HasMEMIMGPixels(&d->Image) == 1)) return 0;
  int result;
  if (d->CreateParam.TextureFlag == 1) {
    result = CreateTextureSurface(*d);
  } else if (d->UseMEMIMG == 1) {
    result = CreateImage(*d);
  } else {
    result = CreateOffscreenSurface(*d);
  }
  if (result == -1) {
    CleanUpImage(*d);
    return -1;
  }
  // Brings back the Z buffer when an entry that had one is being made again. For a new entry the
  // flag is 0 and nothing happens. A failure here does not fail the creation.
  SetSurfaceDataZBuffer(handle, d->ZBufferFlag);
  return 0;
}

int SetSurfaceDataZBuffer(int handle, int on) {
  if (GetDirectDrawInterface() == nullptr) return -1;
  SurfaceDataRecord* d = GetSurfaceDataRecord(handle);
  if (d == nullptr) return -1;
  // Nothing to do only when the flag and the actual buffer agree. After ReleaseSurfaceDataSurface
  // the flag can still be 1 with no buffer left, and then the code goes on and builds one.
  if (on == d->ZBufferFlag && (on != 0) == HasZBuffer(*d)) return 0;
  if (d->CreateParam.DrawValid == 0) return -1;
  if (on != 0) {
    if (d->UseMEMIMG == 1) {
      if (SetupZBufferMEMIMG(&d->ZImage, d->Width, d->Height) < 0) {
        WriteAppLog("Ｚバッファの作成に失敗しました");
        return -1;
      }
    } else {
      const DDPIXELFORMAT* format = G_D3D_GetZBufferPixelFormat();
      DDSURFACEDESC2 desc = SizedDescription(*d);
      desc.dwFlags |= DDSD_PIXELFORMAT;
      desc.ddsCaps.dwCaps = DDSCAPS_ZBUFFER | DDSCAPS_VIDEOMEMORY;
      if (format != nullptr) desc.ddpfPixelFormat = *format;
      if (format == nullptr ||
          DirectDrawScreenState.DirectDraw->CreateSurface(&desc, &d->ZSurface, nullptr) != DD_OK) {
        d->ZSurface = nullptr;
        WriteAppLog("Ｚバッファの作成に失敗しました");
        return -1;
      }
      // Direct3D finds the depth buffer through this attachment, so a Z surface that is only
      // created would not be used with the target.
      d->Surface->AddAttachedSurface(d->ZSurface);
    }
  } else if (d->UseMEMIMG == 1) {
    FreeMEMIMG(&d->ZImage);
  } else if (d->ZSurface != nullptr) {
    d->Surface->DeleteAttachedSurface(0, d->ZSurface);
    d->ZSurface->Release();
    d->ZSurface = nullptr;
  }
  // Reached only on success, so a failed call leaves the old flag in place.
  d->ZBufferFlag = on;
  return 0;
}

int ReleaseSurfaceDataSurface(int handle) {
  SurfaceDataRecord* d = GetSurfaceDataRecord(handle);
  if (d == nullptr) return -1;
  if (d->UseMEMIMG == 1) {
    FreeMEMIMG(&d->ZImage);
    FreeMEMIMG(&d->Image);
  } else {
    // The Z surface is detached before either surface is released. ZBufferFlag is left alone,
    // which lets a later CreateSurfaceDataSurface rebuild the buffer.
    if (d->ZSurface != nullptr) {
      if (d->Surface != nullptr) d->Surface->DeleteAttachedSurface(0, d->ZSurface);
      d->ZSurface->Release();
    }
    if (d->Surface != nullptr) d->Surface->Release();
  }
  d->ZSurface = nullptr;
  d->Surface = nullptr;
  return 0;
}

// Deletes whatever the reference count says; counting down and deciding is up to the caller. The
// images go first because they are reached through the record, and LostFlag is written before the
// record holding it is freed.
int DeleteSurfaceData(int handle) {
  ReleaseSurfaceDataSurface(handle);
  SurfaceDataRecord* d = GetSurfaceDataRecord(handle);
  if (d == nullptr) return -1;
  if (d->LostFlag != nullptr) *d->LostFlag = 1;
  FreeTrackedMemory(d);
  ReleaseHandleSlot(SurfaceDataHandles, LibraryHandleSlot(handle));
  return 0;
}

int DeleteAllSurfaceData() {
  SurfaceDataTable& table = SurfaceDataHandles;
  // The count is taken before the loop, and the scan stops once that many entries have been
  // deleted instead of walking the rest of the table.
  int remaining = table.UsedCount;
  for (int slot = 0; slot < SurfaceDataSlotCount && remaining > 0; slot++) {
    SurfaceDataRecord* d = table.Records[slot];
    if (d == nullptr) continue;
    DeleteSurfaceData(MakeLibraryHandle(HandleKindSurfaceData, slot, d->CheckID));
    remaining--;
  }
  table.HighWater = 0;
  return 0;
}

int IncSurfaceDataRefCount(int handle) {
  SurfaceDataRecord* d = GetSurfaceDataRecord(handle);
  return d == nullptr ? -1 : ++d->RefCount;
}

int DecSurfaceDataRefCount(int handle) {
  SurfaceDataRecord* d = GetSurfaceDataRecord(handle);
  return d == nullptr ? -1 : --d->RefCount;
}

int SetSurfaceDataColorKey(int handle) {
  SurfaceDataRecord* d = GetSurfaceDataRecord(handle);
  if (d == nullptr) return -1;
  // Memory images carry their key in the MEMIMG, set when CreateImage builds it, so there is
  // nothing to do for them.
  if (d->Surface == nullptr) return 0;
  int red, green, blue;
  Split(d->ColorKey, &red, &green, &blue);
  uint32_t key;
  const bool texture = d->CreateParam.TextureFlag == 1;
  if (texture) {
    const ColorFormat* format = G_D3D_GetTextureColorFormat(d->FormatIndex);
    if (format == nullptr) return -1;
    // The key keeps colour bits only: those in the format's AM and NM masks are cleared.
    key = MakeFormatColor(format, red, green, blue, 255) & ~(format->AM | format->NM);
  } else {
    if (d->CreateParam.ColorBitDepth == 8) return 0;
    key = MakeScreenColorUnlocked(red, green, blue);
  }
  // Low and high ends are equal, so exactly one colour is transparent.
  const DDCOLORKEY colorKey = {key, key};
  if (d->Surface->SetColorKey(DDCKEY_SRCBLT, &colorKey) != DD_OK) {
    WriteAppLog(texture ? "テクスチャサーフェスのカラーキーの設定に失敗しました\n"
                        : "標準サーフェスのカラーキーの設定に失敗しました\n");
    return -1;
  }
  return 0;
}

int RestoreSurfaceData(int handle) {
  SurfaceDataRecord* d = GetSurfaceDataRecord(handle);
  if (d == nullptr) return -1;
  // An entry without a DirectDraw surface cannot be lost and returns 0.
  if (d->Surface != nullptr && d->Surface->IsLost() == DDERR_SURFACELOST) {
    d->Surface->Restore();
    return -1;
  }
  return 0;
}

int LockSurfaceData(int handle, int* pitch, uint8_t** pixels, int writeOnly, const RECT* rect,
                    const ColorFormat** format) {
  SurfaceDataRecord* d = GetSurfaceDataRecord(handle);
  if (d == nullptr) return -1;
  if (format != nullptr) *format = PixelColorFormat(*d);
  // A nested lock ignores `rect` and `writeOnly`: the address is still that of the first lock. A
  // caller must treat -2 as success and unlock once for it.
  if (d->LockLevel != 0) {
    if (pitch != nullptr && pixels != nullptr) {
      *pitch = d->LockPitch;
      *pixels = d->LockPixels;
    }
    d->LockLevel++;
    return -2;
  }
  if (d->UseMEMIMG == 1) {
    if (HasMEMIMGPixels(&d->Image) == 0) return -1;
    d->LockPixels = d->Image.Pixels;
    if (rect != nullptr) {
      if (rect->left < 0 || rect->top < 0 || rect->left >= d->Image.Width ||
          rect->top >= d->Image.Height) {
        return -1;
      }
      // Moves to the rectangle's first pixel. With a pitch of 256, 4-byte pixels, top 2 and left
      // 3, the offset is 2 * 256 + 3 * 4 = 524 bytes. The right and bottom edges are not checked.
      d->LockPixels += static_cast<ptrdiff_t>(rect->top) * d->Image.Pitch +
                       static_cast<ptrdiff_t>(rect->left) * d->Image.Format->PixelByte;
    }
    d->LockPitch = d->Image.Pitch;
  } else {
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof desc;
    RECT area = rect != nullptr ? *rect : RECT{};
    const DWORD flags = DDLOCK_WAIT | (writeOnly == 1 ? DDLOCK_WRITEONLY : 0);
    if (d->Surface == nullptr ||
        d->Surface->Lock(rect != nullptr ? &area : nullptr, &desc, flags, nullptr) != DD_OK) {
      WriteAppLog("グラフィックのロックに失敗しました");
      return -1;
    }
    d->LockPixels = static_cast<uint8_t*>(desc.lpSurface);
    d->LockPitch = desc.lPitch;
  }
  if (pitch != nullptr) *pitch = d->LockPitch;
  if (pixels != nullptr) *pixels = d->LockPixels;
  // Set only once the pixels are available, so a failed lock leaves the entry unlocked and needs
  // no unlock.
  d->LockLevel = 1;
  return 0;
}

int UnlockSurfaceData(int handle, const RECT* rect) {
  SurfaceDataRecord* d = GetSurfaceDataRecord(handle);
  if (d == nullptr || d->LockLevel == 0) return -1;
  // Only the last unlock reaches DirectDraw, so the call that brings the level to 0 should pass
  // the rectangle the first lock was made with.
  if (--d->LockLevel == 0 && d->Surface != nullptr) {
    RECT area = rect != nullptr ? *rect : RECT{};
    d->Surface->Unlock(rect != nullptr ? &area : nullptr);
  }
  return 0;
}

int FillSurfaceData(int handle, int red, int green, int blue, int alpha, const RECT* rect) {
  if (GetDirectDrawInterface() == nullptr) return -1;
  SurfaceDataRecord* d = GetSurfaceDataRecord(handle);
  if (d == nullptr) return -1;
  if (d->UseMEMIMG == 1) {
    if (HasMEMIMGPixels(&d->Image) == 0) return -1;
    FillMEMIMGValue(&d->Image, rect, MakeFormatColor(d->Image.Format, red, green, blue, alpha));
    return 0;
  }
  const ColorFormat* format = PixelColorFormat(*d);
  if (d->Surface == nullptr || format == nullptr) return -1;
  DDBLTFX fx{};
  fx.dwSize = sizeof fx;
  fx.dwFillColor = MakeFormatColor(format, red, green, blue, alpha);
  // Blt takes a non-const rectangle, hence the copy. Null fills the whole surface.
  RECT area = rect != nullptr ? *rect : RECT{};
  d->Surface->Blt(rect != nullptr ? &area : nullptr, nullptr, nullptr,
                  DDBLT_COLORFILL | DDBLT_WAIT, &fx);
  return 0;
}
