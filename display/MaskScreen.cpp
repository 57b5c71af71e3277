// The mask screen's buffer and image, the hooks around a masked draw, and
// the mask handles.
#include "display/MaskScreen.h"

#include <cstring>

#include "ZkLib.h"
#include "core/AppLog.h"
#include "core/MainWindow.h"
#include "core/MessagePump.h"
#include "core/TrackedMemory.h"
#include "d3d/D3DSeams.h"
#include "display/ClipRect.h"
#include "display/DrawState.h"
#include "display/GraphHandles.h"
#include "display/Present.h"
#include "display/ScreenState.h"
#include "display/TargetDrawing2D.h"
#include "render/ConvertColorBlt.h"

// Holds the mask buffer, one byte per pixel, and the mask image, which is either a MEMIMG or a
// DirectDraw surface. The software-screens case decides which of the two is in use.
MaskScreenStateRecord MaskScreenState{};
MaskHandleRecord MaskHandles[MaskSlotCount]{};

namespace {

MaskScreenStateRecord& Mask() { return MaskScreenState; }

// The test has to follow the same software or hardware choice as CreateMaskImage, since only one
// of the two images is made.
bool MaskImageMissing() {
  if (SoftwareScreensCase()) return HasMEMIMGPixels(&Mask().MaskMEMIMG) == 0;
  return Mask().MaskSurface == nullptr;
}

// The rectangle clipped to the drawing area and to the screen, which the
// buffer and the image cover. False when nothing is left.
bool ClipToMask(int x1, int y1, int x2, int y2, RECT* rect) {
  int width = 0, height = 0;
  GetScreenSizeUnlocked(&width, &height);
  const RECT screen = {0, 0, width, height};
  *rect = {x1, y1, x2, y2};
  // Clipping to the screen as well matters because the buffer and the image are indexed with these
  // coordinates and are exactly screen-sized; the drawing area alone does not ensure that.
  ClipRectUnlocked(rect, &DrawState.DrawArea);
  ClipRectUnlocked(rect, &screen);
  return rect->right > rect->left && rect->bottom > rect->top;
}

// Where (0, 0) of the draw target lies in the memory the hook reads and
// writes: the front screen in window mode is the client area of the
// desktop-sized primary; a graph's surface may hold it beside others.
POINT TargetOrigin(const IDirectDrawSurface7* surface) {
  POINT origin = {0, 0};
  if (surface == nullptr) return origin;
  const DirectDrawScreenStateRecord& s = DirectDrawScreenState;
  // Only the hardware front screen in window mode needs the client position. With the client area
  // at (200, 150) and no target offset, the drawing position (10, 20) lies at (210, 170) in the
  // primary. A null surface gave (0, 0) above, so plain images use drawing coordinates directly.
  if (DrawState.DrawTarget == DrawTargetFront && !SoftwareScreensCase() &&
      GetWindowModeState() == 1) {
    RECT client{};
    GetClientScreenRect(&client);
    origin = {client.left, client.top};
  }
  origin.x += s.TargetOffsetX;
  origin.y += s.TargetOffsetY;
  return origin;
}

// The same size moved to (x, y): {10, 20, 50, 60} moved to (0, 0) becomes {0, 0, 40, 40}.
RECT Sized(const RECT& rect, int x, int y) {
  return {x, y, x + rect.right - rect.left, y + rect.bottom - rect.top};
}

// DirectDraw returns lpSurface pointing at the rectangle's top-left pixel, so callers must not add
// the rectangle's position again. Unlock has to be given the same rectangle.
bool LockRect(IDirectDrawSurface7* surface, const RECT& rect, DWORD access,
              DDSURFACEDESC2* desc) {
  std::memset(desc, 0, sizeof *desc);
  desc->dwSize = sizeof *desc;
  return surface->Lock(&rect, desc, DDLOCK_WAIT | access, nullptr) == DD_OK;
}

// Stores the key into every pixel of the rectangle (rows at `pixels`) that
// the mask closes.
void CloseMaskedPixels(uint8_t* pixels, int pitch, int pixelBytes, const RECT& rect) {
  const MaskScreenStateRecord& m = Mask();
  if (pixelBytes != 1 && pixelBytes != 2 && pixelBytes != 4) return;
  const int width = rect.right - rect.left;
  for (int y = 0; y < rect.bottom - rect.top; y++) {
    // The buffer covers the whole screen and is entered at the rectangle's position, while
    // `pixels` already points at the rectangle's corner and is counted from 0.
    const uint8_t* mask = m.MaskBuffer + (rect.top + y) * m.MaskBufferPitch + rect.left;
    uint8_t* row = pixels + y * pitch;
    for (int x = 0; x < width; x++) {
      // With MaskReverse 0 a non-zero mask byte closes the pixel; otherwise a zero byte does.
      const bool closed = m.MaskReverse == 0 ? mask[x] != 0 : mask[x] == 0;
      if (!closed) continue;
      if (pixelBytes == 1) {
        row[x] = static_cast<uint8_t>(m.MaskKeyValue);
      } else if (pixelBytes == 2) {
        const uint16_t key = static_cast<uint16_t>(m.MaskKeyValue);
        std::memcpy(row + x * 2, &key, 2);
      } else {
        std::memcpy(row + x * 4, &m.MaskKeyValue, 4);
      }
    }
  }
}

int CreateMaskImage(int width, int height) {
  MaskScreenStateRecord& m = Mask();
  if (SoftwareScreensCase()) {
    // An existing image is kept, so building again costs nothing and does not clear what it holds.
    if (m.MaskMEMIMGInUse == 1) return 0;
    std::memset(&m.MaskMEMIMG, 0, sizeof m.MaskMEMIMG);
    if (SetupScreenFormatMEMIMG(&m.MaskMEMIMG, width, height, -1) < 0) {
      TerminateWithLog("マスク用 MEMIMG の作成に失敗しました");
    }
    m.MaskMEMIMGInUse = 1;
    m.MaskSurface = nullptr;
    DrawState.MaskSurfaceInVideoMemory = 0;
    return 0;
  }
  if (m.MaskSurface != nullptr) return 0;
  DDSURFACEDESC2 desc{};
  desc.dwSize = sizeof desc;
  desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
  desc.dwWidth = static_cast<DWORD>(width);
  desc.dwHeight = static_cast<DWORD>(height);
  // With software rendering the surface is placed in system memory; otherwise it is made as a 3D
  // device surface.
  desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN |
                        (SoftwareRender != 0 ? DDSCAPS_SYSTEMMEMORY : DDSCAPS_3DDEVICE);
  IDirectDraw7* directDraw = GetDirectDrawInterface();
  if (directDraw == nullptr || directDraw->CreateSurface(&desc, &m.MaskSurface, nullptr) != DD_OK) {
    m.MaskSurface = nullptr;
    TerminateWithLog("マスク用サーフェスの作成に失敗しました");
  }
  // Equal low and high values make the key a single colour. As the source key of this surface it
  // makes the final blit skip the pixels that CloseMaskedPixels has filled.
  const DDCOLORKEY key = {m.MaskKeyValue, m.MaskKeyValue};
  m.MaskSurface->SetColorKey(DDCKEY_SRCBLT, &key);
  DDSCAPS2 caps{};
  m.MaskSurface->GetCaps(&caps);
  // The place the surface really got is recorded, because ApplyMaskScreenToTarget reads it through
  // a system-memory copy when it lies in video memory.
  DrawState.MaskSurfaceInVideoMemory = (caps.dwCaps & DDSCAPS_VIDEOMEMORY) != 0 ? 1 : 0;
  m.MaskMEMIMGInUse = 0;
  return 0;
}

// The pointers and the in-use flag are cleared along with the memory, since BuildMaskScreen makes
// only what these show as absent. MaskScreenCreated is left alone.
void ReleaseMaskImageAndBuffer() {
  MaskScreenStateRecord& m = Mask();
  FreeTrackedMemory(m.MaskBuffer);
  m.MaskBuffer = nullptr;
  if (m.MaskSurface != nullptr) {
    m.MaskSurface->Release();
    m.MaskSurface = nullptr;
  }
  if (m.MaskMEMIMGInUse == 1) {
    FreeMEMIMG(&m.MaskMEMIMG);
    m.MaskMEMIMGInUse = 0;
  }
}

}  // namespace

int BuildMaskScreen(int makeBuffer, int makeImage) {
  MaskScreenStateRecord& m = Mask();
  int width = 0, height = 0;
  GetScreenSizeUnlocked(&width, &height);
  if (makeBuffer != 0 && m.MaskBuffer == nullptr) {
    // Rows are rounded up to a multiple of 4 bytes: a width of 641 gives 644 and 640 stays 640.
    // The zeroed buffer closes nothing while MaskReverse is 0.
    const int pitch = (width + 3) & ~3;
    m.MaskBuffer = static_cast<uint8_t*>(
        ZK_ALLOC_ZEROED(static_cast<size_t>(pitch) * static_cast<size_t>(height)));
    if (m.MaskBuffer == nullptr) {
      WriteAppLog("マスク用バッファの確保に失敗しました\n");
      return -1;
    }
    m.MaskBufferPitch = pitch;
  }
  if (makeImage != 0) CreateMaskImage(width, height);
  return 0;
}

// MaskScreenCreated and the use flag survive this call, and RebuildMaskScreen relies on them to
// know what to make again.
int ReleaseMaskScreen() {
  ReleaseMaskImageAndBuffer();
  return 0;
}

int RebuildMaskScreen() {
  const int created = Mask().MaskScreenCreated;
  BuildMaskScreen(created, created);
  // Setting the use flag again passes the new image on to the 2D and 3D drawing, which were set up
  // with the released one.
  if (DrawState.MaskScreenUse != 0) SetMaskScreenUse(1);
  return 0;
}

int DestroyMaskScreen() {
  WaitWhileInactive();
  // Use is switched off while the buffer still exists, because SetMaskScreenUse refuses to do
  // anything without one.
  if (DrawState.MaskScreenUse != 0) SetMaskScreenUse(0);
  ReleaseMaskImageAndBuffer();
  Mask().MaskScreenCreated = 0;
  DrawState.MaskScreenActive = 0;
  return 0;
}

int GetMaskScreenCreated() { return Mask().MaskScreenCreated; }

int SetMaskScreenUse(int flag) {
  if (Mask().MaskBuffer == nullptr) return -1;
  DrawState.MaskScreenUse = flag;
  // Masking is active only when it is wanted and the mask screen was created;
  // ApplyMaskScreenToTarget checks this flag, not MaskScreenUse.
  DrawState.MaskScreenActive = flag != 0 && Mask().MaskScreenCreated != 0 ? 1 : 0;
  RECT& client = DrawState.FrontClientRect;
  // Unmasked hardware drawing to the window's front screen needs the client area's place on the
  // desktop. Drawing into the mask image, or to another target, starts at (0, 0) and has the
  // target's size.
  if (IsDrawTargetWindowFront() == 1 && flag == 0 && !SoftwareScreensCase()) {
    GetClientScreenRect(&client);
  } else {
    int width = 0, height = 0;
    GetGraphDimensions(DrawState.DrawTarget, &width, &height);
    client = {0, 0, width, height};
  }
  G_D3D_SetMaskScreenTarget(flag);
  SetMaskScreenTarget2D(flag);
  return 0;
}

int GetMaskScreenUse() { return DrawState.MaskScreenUse; }
MEMIMG* GetMaskScreenMemImg() { return &Mask().MaskMEMIMG; }
IDirectDrawSurface7* GetMaskScreenSurface() { return Mask().MaskSurface; }

// First half of a masked draw: the target's present pixels are put into the mask image, so
// whatever is then drawn there lies over the right background. ApplyMaskScreenToTarget is the
// second half and needs the same rectangle and target.
int CopyTargetRectToMaskScreen(int x1, int y1, int x2, int y2, IDirectDrawSurface7* surface,
                               const GraphImage* image) {
  MaskScreenStateRecord& m = Mask();
  if (MaskImageMissing()) return 0;
  G_D3D_EndScene();
  RECT rect;
  if (!ClipToMask(x1, y1, x2, y2, &rect)) return 0;
  const POINT origin = TargetOrigin(surface);
  // The mask image is addressed with screen coordinates and the target with the same ones moved by
  // its origin; only the source rectangle is shifted.
  const RECT source = Sized(rect, rect.left + origin.x, rect.top + origin.y);
  const int width = rect.right - rect.left, height = rect.bottom - rect.top;
  if (SoftwareScreensCase()) {
    if (image == nullptr) return 0;
    LoadGraphImageIntoMEMIMG(image, nullptr, &m.MaskMEMIMG, source.left, source.top, width,
                             height, rect.left, rect.top);
  } else if (surface != nullptr) {
    // No colour key is used, so pixels that happen to have the key colour are copied too.
    m.MaskSurface->BltFast(static_cast<DWORD>(rect.left), static_cast<DWORD>(rect.top), surface,
                           &source, DDBLTFAST_NOCOLORKEY | DDBLTFAST_WAIT);
  } else if (image != nullptr) {
    DDSURFACEDESC2 desc;
    if (!LockRect(m.MaskSurface, rect, DDLOCK_WRITEONLY, &desc)) return 0;
    ConvertColorBlt(desc.lpSurface, static_cast<int>(desc.lPitch), GetScreenColorFormat(),
                    image->Pixels, image->Pitch, &image->Format, nullptr, 0, nullptr, 0, 0,
                    &source, 0, 0, 0, ConvertDitherNone, 0, 0, 0);
    m.MaskSurface->Unlock(&rect);
  }
  return 0;
}

// Second half of a masked draw: closed pixels of the mask image are overwritten with the key, then
// the image is copied to the target without its key pixels. The target keeps its old contents
// where the mask is closed. An open pixel drawn in exactly the key colour is left out as well.
int ApplyMaskScreenToTarget(int x1, int y1, int x2, int y2, IDirectDrawSurface7* surface,
                            const GraphImage* image) {
  MaskScreenStateRecord& m = Mask();
  if (DrawState.MaskScreenActive == 0 || MaskImageMissing()) return 0;
  G_D3D_EndScene();
  RECT rect;
  if (!ClipToMask(x1, y1, x2, y2, &rect)) return 0;
  const POINT origin = TargetOrigin(surface);
  const int targetX = rect.left + origin.x, targetY = rect.top + origin.y;
  const int width = rect.right - rect.left, height = rect.bottom - rect.top;
  const bool software = SoftwareScreensCase();

  if (software) {
    MEMIMG& maskImage = m.MaskMEMIMG;
    const int bytes = maskImage.Format != nullptr ? maskImage.Format->PixelByte : 0;
    // A MEMIMG has no lock that moves the pointer, so the rectangle's corner is worked out here. A
    // missing format gives 0 bytes per pixel, and CloseMaskedPixels then returns without writing.
    CloseMaskedPixels(maskImage.Pixels + rect.top * maskImage.Pitch + rect.left * bytes, maskImage.Pitch,
                      bytes, rect);
    MarkMEMIMGPixelsChanged(&maskImage);
  } else {
    DDSURFACEDESC2 desc;
    if (!LockRect(m.MaskSurface, rect, DDLOCK_WRITEONLY, &desc)) return 0;
    CloseMaskedPixels(static_cast<uint8_t*>(desc.lpSurface), static_cast<int>(desc.lPitch),
                      static_cast<int>(desc.ddpfPixelFormat.dwRGBBitCount / 8), rect);
    // The surface must be unlocked before the copy below, as DirectDraw does not blit from a
    // locked surface.
    m.MaskSurface->Unlock(&rect);
  }

  if (software) {
    if (image == nullptr) return 0;
    // Only the record is copied; its pixel pointer still leads to the caller's block, which
    // receives the result.
    GraphImage dest = *image;
    CopyMEMIMGToGraphImage(&dest, &m.MaskMEMIMG, rect.left, rect.top, width, height, targetX,
                           targetY, m.MaskKeyValue, 1);
  } else if (surface != nullptr) {
    surface->BltFast(static_cast<DWORD>(targetX), static_cast<DWORD>(targetY), m.MaskSurface,
                     &rect, DDBLTFAST_SRCCOLORKEY | DDBLTFAST_WAIT);
  } else if (image != nullptr) {
    // Video memory is read through the system-memory work surface.
    IDirectDrawSurface7* readFrom = m.MaskSurface;
    RECT readRect = rect;
    if (DrawState.MaskSurfaceInVideoMemory == 1) {
      readFrom = GetScreenWorkSurface();
      // The copy lies at the work surface's top-left corner, so the rectangle to lock moves to (0,
      // 0) and keeps its size.
      readRect = Sized(rect, 0, 0);
      if (readFrom == nullptr ||
          CopySurfaceRect(readFrom, m.MaskSurface, 0, 0, &rect, CopyMethodMeasured) != 0) {
        return 0;
      }
    }
    DDSURFACEDESC2 desc;
    if (!LockRect(readFrom, readRect, DDLOCK_READONLY, &desc)) return 0;
    // The locked pointer already stands at the rectangle's corner, so the source rectangle starts
    // at (0, 0), while the destination takes the full target position.
    const RECT whole = Sized(rect, 0, 0);
    GraphImage dest = *image;
    ConvertColorBlt(dest.Pixels, dest.Pitch, &dest.Format, desc.lpSurface,
                    static_cast<int>(desc.lPitch), GetScreenColorFormat(), nullptr, 0, nullptr,
                    targetX, targetY, &whole, 0, 0, m.MaskKeyValue, ConvertDitherNone, 0, 0, 1);
    readFrom->Unlock(&readRect);
  }
  return 0;
}

int DeleteMaskHandle(int handle) {
  if (!LibraryHandleIsKind(handle, HandleKindMask)) return -1;
  const int slot = LibraryHandleSlot(handle);
  if (slot >= MaskSlotCount) return -1;
  MaskHandleRecord& entry = MaskHandles[slot];
  // The check ID tells a current handle from an old one whose slot has been taken again. Clearing
  // the entry below also clears UseFlag, so deleting the same handle twice gives -1.
  if (entry.UseFlag != 1 || entry.CheckID != LibraryHandleCheckId(handle)) return -1;
  FreeTrackedMemory(entry.Data);
  std::memset(&entry, 0, sizeof entry);
  return 0;
}

int DeleteAllMaskHandles() {
  for (int slot = 0; slot < MaskSlotCount; slot++) {
    if (MaskHandles[slot].UseFlag == 1) {
      // The handle is put together again from the slot and its check ID, so it passes the tests in
      // DeleteMaskHandle.
      DeleteMaskHandle(MakeLibraryHandle(HandleKindMask, slot, MaskHandles[slot].CheckID));
    }
  }
  return 0;
}

int BuildMaskScreenForTests() {
  // The created flag is set first because SetMaskScreenUse activates masking only when it is set.
  // The buffer must also be built before that call, which otherwise returns -1.
  Mask().MaskScreenCreated = 1;
  if (BuildMaskScreen(1, 1) == -1) return -1;
  return SetMaskScreenUse(1);
}
