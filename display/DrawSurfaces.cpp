// Software drawing on DirectDraw surfaces, the software screens' front
// image, and the blend-factor graph's image.
#include "display/DrawSurfaces.h"

#include <cstring>

#include "core/MainWindow.h"
#include "display/DisplaySeams.h"
#include "display/Present.h"
#include "display/ScreenState.h"
#include "display/Surface2D.h"
#include "display/SurfaceData.h"
#include "render/ColorValues.h"
#include "render/ConvertColorBlt.h"

namespace {

// Only equal edges are tested, so callers pass rectangles whose edges are in order.
bool IsEmpty(const RECT& r) { return r.left == r.right || r.top == r.bottom; }

RECT Moved(const RECT& r, int dx, int dy) {
  return {r.left + dx, r.top + dy, r.right + dx, r.bottom + dy};
}

// The same size moved to the origin, which is where copies into a work surface are placed.
RECT SizeOf(const RECT& r) { return {0, 0, r.right - r.left, r.bottom - r.top}; }

// The MEMIMG format the renderer draws the screen in, and its ColorFormat.
int ViewImageFormat() { return ScreenImageFormatForBits(DirectDrawScreenState.ScreenColorBits); }
const ColorFormat* ViewColorFormat() { return LookupMEMIMGColorFormat(ViewImageFormat(), 0, 0); }

// The address at which (0, 0) of the caller's coordinates would lie when the
// locked pointer holds (left, top). Worked out on integers: the address may
// lie outside the buffer, but every pixel the draw touches lies inside.
uint8_t* ViewBase(void* locked, int left, int top, int pitch) {
  // With left 100, top 50, 4-byte pixels and a pitch of 2560, the base lies 400 + 128000 = 128400
  // bytes before the locked pointer. UnlockDrawSurfaces adds the same distance back to find the
  // locked pixels.
  const intptr_t bytes = DirectDrawScreenState.ScreenColorFormat.PixelByte;
  const intptr_t back = static_cast<intptr_t>(left) * bytes + static_cast<intptr_t>(top) * pitch;
  return reinterpret_cast<uint8_t*>(reinterpret_cast<uintptr_t>(locked) -
                                    static_cast<uintptr_t>(back));
}

// Sets a view of locked memory up in the screen-image format.
void SetUpView(MEMIMG* view, void* locked, const RECT& at, int pitch, int width, int height,
               uint32_t key) {
  // The view records are reused from draw to draw, so old fields are cleared first. `width` and
  // `height` are those of the whole surface or target, not of the locked part, because the view is
  // addressed in full coordinates.
  std::memset(view, 0, sizeof *view);
  view->Pixels = ViewBase(locked, at.left, at.top, pitch);
  SetupMEMIMG(view, width, height, pitch, key, ViewImageFormat(), 0, 0, 0);
}

void* Lock(IDirectDrawSurface7* surface, const RECT& rect, int* pitch) {
  DDSURFACEDESC2 desc{};
  desc.dwSize = sizeof desc;
  // IDirectDrawSurface7::Lock takes a non-const rectangle, hence the copy. The returned pointer is
  // the rectangle's top-left pixel, not the surface's, which is what ViewBase expects.
  RECT area = rect;
  if (surface->Lock(&area, &desc, DDLOCK_WAIT, nullptr) != DD_OK) return nullptr;
  *pitch = desc.lPitch;
  return desc.lpSurface;
}

// Converts `size` of locked memory in place between two formats.
void ConvertInPlace(void* pixels, int pitch, const ColorFormat* to, const ColorFormat* from,
                    const RECT& size) {
  // Source and destination are the same memory with one pitch, so both formats must have the same
  // pixel size; a wider result would overwrite pixels not yet read.
  ConvertColorBlt(pixels, pitch, to, pixels, pitch, from, nullptr, 0, nullptr, 0, 0, &size, 0, 0,
                  0, 0, 0, 0, 0);
}

// Copies `rect` of `from` into a work surface, locks it there and converts
// it for the renderer; the work surface grows when the rectangle needs it.
void* LockThroughWorkSurface(IDirectDrawSurface7** work, IDirectDrawSurface7* from,
                             const RECT& rect, bool convert, int* pitch) {
  const RECT size = SizeOf(rect);
  // This may replace *work with a larger surface, so callers read the pointer again after this
  // function. On success they must unlock *work and not `from`.
  if (EnsureWorkSurfaceSize(work, size.right, size.bottom) != 0) return nullptr;
  CopySurfaceRect(*work, from, 0, 0, &rect, CopyMethodMeasured);
  void* pixels = Lock(*work, size, pitch);
  if (pixels != nullptr && convert) {
    ConvertInPlace(pixels, *pitch, ViewColorFormat(), &DirectDrawScreenState.ScreenColorFormat,
                   size);
  }
  return pixels;
}

bool IsBlending(const SurfaceDataRecord* source) {
  const int mode = DrawState.DrawBlendMode;
  // BlendAlpha at 128 blends; at 255 it is opaque and counts as a plain draw unless the source has
  // an alpha channel or a blend graph is set. `source` may be null for boxes and other draws
  // without a graph.
  return (mode == BlendAlpha && DrawState.DrawBlendParam != 255) ||
         (mode != BlendNone && mode != BlendAlpha) ||
         (source != nullptr && source->CreateParam.AlphaChFlag == 1) ||
         DrawState.BlendGraphHandle != -1;
}

int LockSource(Surface2DRecord* surface, SurfaceDataRecord* data, const RECT& sourceRect) {
  DirectDrawScreenStateRecord& s = DirectDrawScreenState;
  DrawLockStateRecord& lock = s.DrawLockState;
  // A MEMIMG source is ordinary memory, so nothing is locked and UnlockDrawSurfaces has nothing to
  // release for it.
  if (data->UseMEMIMG == 1) {
    lock.SourceLocked = 0;
    lock.SourceView = &data->Image;
    // A surface that is not its whole data is a view of its own rectangle,
    // with the image's alpha and palette.
    if (surface->DataX != 0 || surface->DataY != 0 || surface->Width != data->Width ||
        surface->Height != data->Height) {
      lock.SourceView = SetupSubviewMEMIMG(&lock.SourceViewImage, &data->Image, surface->DataX,
                                           surface->DataY, surface->Width, surface->Height);
    }
    return 0;
  }
  // A surface may be a part of larger data. With DataX 64 and a source left of 10, the lock starts
  // at column 74, while the view is set up with 10 so the draw keeps using the surface's own
  // coordinates.
  const RECT dataRect = Moved(sourceRect, surface->DataX, surface->DataY);
  const bool convert = s.DrawLockState.ConvertFormat == 1;
  void* pixels;
  int pitch = 0;
  // Only system memory that needs no conversion is locked directly. Converting in place would
  // alter the graph's own pixels, so that case works on a copy, as does video memory.
  if (data->CreateParam.SystemMemFlag == 1 && !convert) {
    lock.SourceLockedSurface = data->Surface;
    lock.SourceLockedRect = dataRect;
    pixels = Lock(data->Surface, dataRect, &pitch);
  } else {
    // WorkSurface2 is kept apart from the target's WorkSurface because both can be locked during
    // one draw.
    pixels = LockThroughWorkSurface(&s.WorkSurface2, data->Surface, dataRect, convert, &pitch);
    lock.SourceLockedSurface = s.WorkSurface2;
    lock.SourceLockedRect = SizeOf(dataRect);
  }
  if (pixels == nullptr) return -1;
  lock.SourceLocked = 1;
  // The key as the view's pixels hold it.
  const uint32_t rgb = data->ColorKey;
  const uint32_t key = MakeFormatColor(ViewColorFormat(), (rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF,
                                       rgb & 0xFF, 255);
  SetUpView(&lock.SourceViewImage, pixels, sourceRect, pitch, surface->Width, surface->Height,
            key);
  lock.SourceView = &lock.SourceViewImage;
  return 0;
}

}  // namespace

int EnsureWorkSurfaceSize(IDirectDrawSurface7** workSurface, int width, int height) {
  // An existing work surface is required; none is created from nothing.
  if (*workSurface == nullptr) return -1;
  DDSURFACEDESC2 desc{};
  desc.dwSize = sizeof desc;
  (*workSurface)->GetSurfaceDesc(&desc);
  if (width <= static_cast<int>(desc.dwWidth) && height <= static_cast<int>(desc.dwHeight)) {
    return 0;
  }
  DDSURFACEDESC2 larger{};
  larger.dwSize = sizeof larger;
  larger.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_CKSRCBLT;
  // Each side grows on its own and never shrinks: a 640 x 480 surface asked for 800 x 100 becomes
  // 800 x 480.
  larger.dwWidth = width > static_cast<int>(desc.dwWidth) ? width : desc.dwWidth;
  larger.dwHeight = height > static_cast<int>(desc.dwHeight) ? height : desc.dwHeight;
  larger.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
  IDirectDrawSurface7* made = nullptr;
  // The new surface is made before the old one is released, so a failure leaves the old one
  // usable. Its contents are not carried over.
  if (DirectDrawScreenState.DirectDraw->CreateSurface(&larger, &made, nullptr) != DD_OK) return -1;
  (*workSurface)->Release();
  *workSurface = made;
  return 0;
}

int LockDrawSurfaces(Surface2DRecord* surface, int hardwareCopyAllowed, const RECT* sourceRect,
                     const RECT* destRect, int rawColors, uint32_t* color) {
  DirectDrawScreenStateRecord& s = DirectDrawScreenState;
  // With software screens there is nothing to lock, and the lock state is left untouched;
  // UnlockDrawSurfaces returns early on the same test.
  if (SoftwareScreensCase()) return 0;
  // The views are 2- or 4-byte pixels: other depths would be overrun.
  if (s.ScreenColorBits != 16 && s.ScreenColorBits != 32) return -1;
  DrawLockStateRecord& lock = s.DrawLockState;
  const bool masked = DrawState.MaskScreenActive != 0;
  IDirectDrawSurface7* dest = masked ? GetMaskScreenSurface() : s.TargetSurface;
  SurfaceDataRecord* data = nullptr;
  if (surface != nullptr && (data = GetSurfaceDataRecord(surface->DataHandle)) == nullptr) {
    return -1;
  }
  const bool brightened = (DrawState.DrawBright & 0xFFFFFF) != 0xFFFFFF;
  const bool blending = IsBlending(data);
  const bool videoDest = masked ? (dest != nullptr && DrawState.MaskSurfaceInVideoMemory != 0)
                                : DrawState.TargetInVideoMemory != 0;
  const RECT& client = DrawState.FrontClientRect;
  // Target coordinates become surface coordinates by adding the client area's corner and the
  // target's own offset.
  const int offsetX = client.left + s.TargetOffsetX;
  const int offsetY = client.top + s.TargetOffsetY;

  // DirectDraw can copy only when no pixel needs arithmetic and both sides are in the same kind of
  // memory, both video or both system. The recorded rectangles are moved but not clipped to the
  // drawing area here.
  if (hardwareCopyAllowed == 1 && data != nullptr && !blending && !brightened &&
      data->UseMEMIMG == 0 && dest != nullptr &&
      videoDest == (data->CreateParam.SystemMemFlag == 0)) {
    lock.HardwareCopy = 1;
    lock.SourceLockedSurface = data->Surface;
    lock.SourceLockedRect = Moved(*sourceRect, surface->DataX, surface->DataY);
    lock.TargetLockedSurface = dest;
    lock.TargetLockedRect = Moved(*destRect, offsetX, offsetY);
    return 0;
  }
  lock.HardwareCopy = 0;
  // Set before LockSource, which reads it to choose its path, and kept for UnlockDrawSurfaces,
  // which converts back by it.
  lock.ConvertFormat = s.ScreenFormatKind == 1 || s.ScreenFormatKind == 3 ? 1 : 0;
  lock.ClippedRect = *destRect;
  ClipRectUnlocked(&lock.ClippedRect, &DrawState.DrawArea);
  // An empty result is reported as -1 with nothing locked, so the caller skips both the draw and
  // the unlock.
  if (IsEmpty(lock.ClippedRect)) return -1;

  if (!masked && s.TargetImage != nullptr && HasMEMIMGPixels(s.TargetImage) == 1) {
    lock.TargetView = s.TargetImage;
    lock.TargetLocked = 0;
    lock.WorkSurfaceUsed = 0;
  } else {
    if (dest == nullptr) return -1;
    const bool convert = lock.ConvertFormat == 1;
    // A brightened colour is scaled in the view's layout, so it is converted
    // with the target.
    lock.WorkSurfaceUsed = (videoDest && blending) ||
                                   (convert && (blending || rawColors == 0 ||
                                                (brightened && color != nullptr)))
                               ? 1
                               : 0;
    const RECT lockRect = Moved(lock.ClippedRect, offsetX, offsetY);
    lock.CopyBackSurface = dest;
    lock.CopyBackRect = lockRect;
    void* pixels;
    int pitch = 0;
    if (lock.WorkSurfaceUsed == 1) {
      pixels = LockThroughWorkSurface(&s.WorkSurface, dest, lockRect, convert, &pitch);
      // Read after the call above, since growing may have replaced the work surface.
      lock.TargetLockedSurface = s.WorkSurface;
      lock.TargetLockedRect = SizeOf(lockRect);
      if (pixels != nullptr && convert && color != nullptr) {
        *color = ConvertFormatColor(ViewColorFormat(), &s.ScreenColorFormat, *color);
      }
    } else {
      lock.TargetLockedSurface = dest;
      lock.TargetLockedRect = lockRect;
      pixels = Lock(dest, lockRect, &pitch);
    }
    if (pixels == nullptr) return -1;
    lock.TargetLocked = 1;
    // The view is placed by ClippedRect, not by lockRect, so a pixel keeps the caller's
    // coordinates although the locked memory starts at the moved position.
    SetUpView(&lock.TargetViewImage, pixels, lock.ClippedRect, pitch, DrawState.TargetWidth,
              DrawState.TargetHeight, 0);
    lock.TargetView = &lock.TargetViewImage;
  }

  lock.SourceView = nullptr;
  lock.SourceLocked = 0;
  if (surface != nullptr && LockSource(surface, data, *sourceRect) != 0) {
    // The caller does not unlock after -1, so the target's lock is released here. No copy back
    // follows, because nothing was drawn.
    if (lock.TargetLocked == 1) {
      RECT rect = lock.TargetLockedRect;
      lock.TargetLockedSurface->Unlock(&rect);
      lock.TargetLocked = 0;
    }
    return -1;
  }
  return 0;
}

int UnlockDrawSurfaces() {
  DirectDrawScreenStateRecord& s = DirectDrawScreenState;
  if (SoftwareScreensCase()) return 0;
  DrawLockStateRecord& lock = s.DrawLockState;
  // The order matters: convert while the pointer is still valid, then unlock, then copy, since
  // DirectDraw does not blit a locked surface.
  if (lock.TargetLocked == 1 && lock.WorkSurfaceUsed == 1 && lock.ConvertFormat == 1) {
    // Back to the display's layout, at the locked pointer of ClippedRect.
    const MEMIMG& view = lock.TargetViewImage;
    const RECT& clipped = lock.ClippedRect;
    uint8_t* locked = reinterpret_cast<uint8_t*>(
        reinterpret_cast<uintptr_t>(view.Pixels) +
        static_cast<uintptr_t>(static_cast<intptr_t>(clipped.left) * view.Format->PixelByte +
                               static_cast<intptr_t>(clipped.top) * view.Pitch));
    ConvertInPlace(locked, view.Pitch, &s.ScreenColorFormat, view.Format, SizeOf(clipped));
  }
  if (lock.TargetLocked == 1) {
    RECT rect = lock.TargetLockedRect;
    lock.TargetLockedSurface->Unlock(&rect);
  }
  if (lock.SourceLocked == 1) {
    RECT rect = lock.SourceLockedRect;
    lock.SourceLockedSurface->Unlock(&rect);
  }
  // The work surface holds the picture at (0, 0), and CopyBackRect says where it belongs on the
  // real target. TargetLocked is still needed for this test, so the flags are cleared only
  // afterwards.
  if (lock.TargetLocked == 1 && lock.WorkSurfaceUsed == 1) {
    const RECT size = SizeOf(lock.CopyBackRect);
    CopySurfaceRect(lock.CopyBackSurface, s.WorkSurface, lock.CopyBackRect.left,
                    lock.CopyBackRect.top, &size, CopyMethodMeasured);
  }
  // Cleared flags make a second call harmless and keep the next draw from seeing old locks.
  lock.TargetLocked = 0;
  lock.SourceLocked = 0;
  return 0;
}

int FlushPrimaryImageRect(const RECT* rect) {
  DirectDrawScreenStateRecord& s = DirectDrawScreenState;
  RECT area = *rect;
  const RECT screen = {0, 0, s.ScreenWidth, s.ScreenHeight};
  ClipRectUnlocked(&area, &screen);
  // A rectangle wholly off the screen is no failure; there is nothing to show.
  if (IsEmpty(area)) return 0;
  // `area` stays in screen coordinates for reading FrontImage, while `onScreen` is the same
  // rectangle on the desktop-sized primary, moved by the client corner in window mode.
  RECT onScreen = area;
  if (GetWindowModeState() == 1) {
    RECT client{};
    GetClientScreenRect(&client);
    onScreen = Moved(area, client.left, client.top);
  }
  DDSURFACEDESC2 desc{};
  desc.dwSize = sizeof desc;
  if (s.PrimarySurface == nullptr ||
      s.PrimarySurface->Lock(&onScreen, &desc, DDLOCK_WAIT | DDLOCK_WRITEONLY, nullptr) != DD_OK) {
    return -1;
  }
  // Describes the locked primary memory as an image; it owns no pixels, so it must not be used
  // after the unlock.
  GraphImage locked{};
  locked.Format = s.ScreenColorFormat;
  locked.Width = area.right - area.left;
  locked.Height = area.bottom - area.top;
  locked.Pitch = desc.lPitch;
  locked.Pixels = desc.lpSurface;
  CopyMEMIMGToGraphImage(&locked, &s.FrontImage, area.left, area.top, locked.Width,
                         locked.Height, 0, 0, 0, 0);
  s.PrimarySurface->Unlock(&onScreen);
  return 0;
}

int RefreshPrimaryImage() {
  DirectDrawScreenStateRecord& s = DirectDrawScreenState;
  // The primary is read back only when FrontImageStale is set, so repeated calls before a draw
  // cost nothing.
  if (!SoftwareScreensCase() || s.FrontImageStale == 0) return 0;
  RECT client{};
  GetClientScreenRect(&client);
  RECT rect = {client.left, client.top, client.left + s.ScreenWidth, client.top + s.ScreenHeight};
  DDSURFACEDESC2 desc{};
  desc.dwSize = sizeof desc;
  if (s.PrimarySurface == nullptr ||
      s.PrimarySurface->Lock(&rect, &desc, DDLOCK_WAIT | DDLOCK_READONLY, nullptr) != DD_OK) {
    // The stale flag stays set on failure, so the next call tries again.
    return -1;
  }
  const RECT whole = {0, 0, s.ScreenWidth, s.ScreenHeight};
  ConvertColorBlt(s.FrontImage.Pixels, s.FrontImage.Pitch, s.FrontImage.Format, desc.lpSurface,
                  desc.lPitch, &s.ScreenColorFormat, nullptr, 0, nullptr, 0, 0, &whole, 0, 0, 0,
                  0, 0, 0, 0);
  // The pixels were written directly, so the image has to be told that they changed.
  MarkMEMIMGPixelsChanged(&s.FrontImage);
  s.PrimarySurface->Unlock(&rect);
  s.FrontImageStale = 0;
  return 0;
}

MEMIMG* GetBlendFactorGraphMEMIMG() {
  if (DrawState.BlendGraphHandle == -1) return nullptr;
  const GraphRecord* graph = GetGraphRecord(DrawState.BlendGraphHandle);
  // Texture graphs and graphs without a surface give null, and only the first surface is used. The
  // returned image belongs to its surface data record, so callers must not free it.
  if (graph == nullptr || graph->CreateParam.TextureFlag == 1 || graph->SurfaceCount < 1) {
    return nullptr;
  }
  const Surface2DRecord* surface = GetSurface2D(graph->SurfaceHandles[0]);
  SurfaceDataRecord* data = surface != nullptr ? GetSurfaceDataRecord(surface->DataHandle) : nullptr;
  if (data == nullptr || HasMEMIMGPixels(&data->Image) == 0) return nullptr;
  return &data->Image;
}
