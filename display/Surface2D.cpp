// 2D surfaces: the table, making, sharing and deleting, image writes, draws
// at a point, copies of the draw target, fills and restore.
#include "display/Surface2D.h"

#include <algorithm>
#include <cstring>

#include "core/AppLog.h"
#include "core/MainWindow.h"
#include "core/StringRoutines.h"
#include "core/TrackedMemory.h"
#include "d3d/D3DSeams.h"
#include "display/DisplaySeams.h"
#include "display/DrawSurfaces.h"
#include "display/Present.h"
#include "display/ScreenState.h"
#include "display/SurfaceData.h"
#include "render/BlitMEMIMG.h"
#include "render/ColorValues.h"
#include "render/ConvertColorBlt.h"

// Owns the surface records. A surface is a rectangle, placed by DataX and DataY, inside a surface
// data record that several surfaces can share through a reference count; GraphX and GraphY say
// where it sits in its graph. A handle combines kind, slot and CheckID, so callers keep handles
// and look the record up for each use.
Surface2DTable Surface2DHandles{};

namespace {

// The data of a valid surface, or null.
SurfaceDataRecord* DataOf(const Surface2DRecord* surface) {
  // Passes a null surface through as null data. Callers can therefore test the data alone: when it
  // is not null, the surface is not null either.
  return surface != nullptr ? GetSurfaceDataRecord(surface->DataHandle) : nullptr;
}

// Right and bottom are exclusive. Inverted rectangles count as empty too, which clipping and
// shifting can produce.
bool IsEmpty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

void EndPendingScene() {
  if (End3DSceneBefore2D != 0) G_D3D_EndScene();
}

// A palette image's key: the first entry equal to the transparent colour in
// the image's format (16-bit values, or the low 24 bits of 32-bit ones).
void SetPaletteImageKey(MEMIMG* image) {
  // The key colour is the option in force when the image is written, packed as red, green and blue
  // from the high byte down.
  const uint32_t rgb = DrawState.NewGraphOptions.TransColor;
  const bool wide = image->ImageFormat == MEMIMGFormatXRGB8888;
  // Converting the key to the palette's own format gives it the same loss of precision as the
  // entries. In a 5-6-5 format 0xFF00FF becomes 0xF81F and is compared as that.
  const uint32_t value =
      MakeFormatColor(LookupMEMIMGColorFormat(image->ImageFormat, 0, 0), (rgb >> 16) & 0xFF,
                      (rgb >> 8) & 0xFF, rgb & 0xFF, 255);
  // Index 0 remains the key when no entry matches.
  image->TransColor = 0;
  for (uint32_t i = 0; i < 256; i++) {
    // The top byte of a 32-bit entry carries no colour, so it is masked off on both sides;
    // otherwise the 255 passed as alpha above could spoil a match.
    const bool equal = wide ? (image->PaletteBuffer.Xrgb8888[i] & 0xFFFFFF) == (value & 0xFFFFFF)
                            : image->PaletteBuffer.Rgb565[i] == static_cast<uint16_t>(value);
    if (equal) {
      // With duplicate colours the lowest index becomes the key, and later equal entries do not.
      image->TransColor = i;
      return;
    }
  }
}

// Writes to whichever storage the data uses, a MEMIMG or a DirectDraw surface. The caller has
// already clipped the source and target, so nothing is checked against the sizes here.
int WriteIntoSurface(SurfaceDataRecord& d, const GraphImage* image, const GraphImage* alphaImage,
                     const RECT& source, int destX, int destY, int blendGraphOption) {
  const int width = source.right - source.left;
  const int height = source.bottom - source.top;
  if (d.UseMEMIMG == 1) {
    if (HasMEMIMGPixels(&d.Image) == 0) return -1;
    if (LoadGraphImageIntoMEMIMG(image, alphaImage, &d.Image, source.left, source.top, width,
                                 height, destX, destY) < 0) {
      return -1;
    }
    // The key is an index, so it is looked up after the load, when the image's palette is in
    // place.
    if (d.CreateParam.PaletteFlag == 1) SetPaletteImageKey(&d.Image);
    return 0;
  }
  if (d.Surface == nullptr) return -1;
  // Locking just the target rectangle makes lpSurface point at its top-left pixel. That is why the
  // conversion below writes at 0, 0 and not at destX, destY.
  RECT lockRect = {destX, destY, destX + width, destY + height};
  DDSURFACEDESC2 desc{};
  desc.dwSize = sizeof desc;
  // DDLOCK_WRITEONLY promises not to read the old pixels, which fits because the whole rectangle
  // is overwritten.
  if (d.Surface->Lock(&lockRect, &desc, DDLOCK_WAIT | DDLOCK_WRITEONLY, nullptr) != DD_OK) {
    WriteAppLog("２Ｄサーフェスのロックに失敗しました");
    return -1;
  }
  ConvertColorBlt(desc.lpSurface, desc.lPitch, GetScreenColorFormat(), image->Pixels,
                  image->Pitch, &image->Format, nullptr, 0, nullptr, 0, 0, &source, 0, 0, 0, 0, 0,
                  blendGraphOption, 0);
  // DirectDraw expects the rectangle given to Lock when a part of the surface is unlocked.
  d.Surface->Unlock(&lockRect);
  return 0;
}

}  // namespace

// The slot range of the table refuses bit 15.
Surface2DRecord* GetSurface2DRecord(int handle) {
  return LookupHandleRecord(Surface2DHandles, handle, HandleKindSurface2D);
}

Surface2DRecord* GetSurface2D(int handle) { return GetSurface2DRecord(handle); }

// GetSurface2D takes no lock and no reference, so there is nothing to give back.
int EndSurface2DAccess(int) { return 0; }

// Makes a surface with new data, or one on the data of shareFrom. Returns the handle, or -1 with
// the data and record of the failed attempt cleaned up. With shareFrom, param is not used and
// width and height describe just the rectangle.
int AddSurface2D(int width, int height, int graphX, int graphY, int ownerGraph,
                 const Surface2DRecord* shareFrom, int dataX, int dataY,
                 const SurfaceCreateParam* param) {
  Surface2DTable& table = Surface2DHandles;
  if (GetDirectDrawInterface() == nullptr) {
    WriteAppLog("ＺＫライブラリが初期化されていません\n");
    return -1;
  }
  // Tested before the slot search, so the search starts with room left in the table.
  if (table.UsedCount >= Surface2DSlotCount) {
    WriteAppLog("２Ｄグラフィックの量が許容量を越えました\n");
    return -1;
  }
  const int slot = FindNewHandleSlot(table);
  auto* s = static_cast<Surface2DRecord*>(ZK_ALLOC_ZEROED(sizeof(Surface2DRecord)));
  if (s == nullptr) {
    WriteAppLog("メモリの確保に失敗しました in AddSurface2D \n");
    return -1;
  }
  if (shareFrom == nullptr) {
    s->DataHandle =
        AddSurfaceData(1, width, height, DrawState.NewGraphOptions.TransColor, param);
    if (s->DataHandle == -1) {
      WriteAppLog("メモリの確保に失敗しました in AddSurface2D \n");
      // The record is not in the table yet, so freeing it is enough to undo the attempt.
      FreeTrackedMemory(s);
      return -1;
    }
  } else {
    // The extra reference keeps the pixels alive until the last sharing surface is deleted,
    // whichever one goes first.
    IncSurfaceDataRefCount(shareFrom->DataHandle);
    s->DataHandle = shareFrom->DataHandle;
  }
  // Positions and sizes are kept in 16 bits, so they have to lie between 0 and 65,535; a larger
  // value would wrap.
  s->GraphX = static_cast<uint16_t>(graphX);
  s->GraphY = static_cast<uint16_t>(graphY);
  s->OwnerGraph = ownerGraph;
  s->DataX = static_cast<uint16_t>(dataX);
  s->DataY = static_cast<uint16_t>(dataY);
  s->Width = static_cast<uint16_t>(width);
  s->Height = static_cast<uint16_t>(height);
  // The record enters the table last, fully filled in, so a lookup cannot meet a half-made
  // surface.
  return StoreHandleRecord(table, slot, s, HandleKindSurface2D);
}

int DeleteSurface2D(int handle) {
  Surface2DRecord* s = GetSurface2DRecord(handle);
  // An invalid or already deleted handle is not an error, so deleting twice has no effect.
  if (s == nullptr) return 0;
  // The data goes with its last user. This has to happen while the record still exists, as it
  // holds the data handle.
  if (DecSurfaceDataRefCount(s->DataHandle) == 0) DeleteSurfaceData(s->DataHandle);
  FreeTrackedMemory(s);
  // The slot number comes from the handle, not from the record just freed.
  ReleaseHandleSlot(Surface2DHandles, LibraryHandleSlot(handle));
  return 0;
}

int DeleteAllSurface2D() {
  if (GetDirectDrawInterface() == nullptr) return -1;
  Surface2DTable& table = Surface2DHandles;
  // Copied so that slots released inside the loop cannot move its end.
  const int highWater = table.HighWater;
  for (int slot = 0; slot < highWater; slot++) {
    const Surface2DRecord* s = table.Records[slot];
    // Rebuilds the handle from slot and CheckID, so each surface takes the normal way through
    // DeleteSurface2D and shared data is counted down correctly.
    if (s != nullptr) DeleteSurface2D(MakeLibraryHandle(HandleKindSurface2D, slot, s->CheckID));
  }
  return 0;
}

// Initialising means emptying the table; surfaces left from before are deleted.
int InitSurface2D() { return GetDirectDrawInterface() != nullptr ? DeleteAllSurface2D() : -1; }

int SetSurface2DLostFlag(int handle, int* lostFlag) {
  Surface2DRecord* s = GetSurface2DRecord(handle);
  if (s == nullptr) return 0;
  // The pointer itself is kept, so the caller's variable has to live as long as it is registered
  // here; passing null removes it. An unknown handle returns 0 without touching the variable.
  s->LostFlag = lostFlag;
  if (lostFlag != nullptr) *lostFlag = 0;
  return 0;
}

// One surface at 0, 0 covers the whole graph. The graph's fields are written after success, so a
// failure leaves them as they were.
int CreateGraphSurface2D(GraphRecord* graph) {
  const int surface = AddSurface2D(graph->Width, graph->Height, 0, 0, graph->Handle, nullptr, 0,
                                   0, &graph->CreateParam);
  if (surface == -1) return -1;
  graph->SurfaceCount = 1;
  graph->SurfaceHandles[0] = surface;
  return 0;
}

int DeriveGraphSurface2D(GraphRecord* graph, int x, int y, int width, int height,
                         const GraphRecord* parent) {
  const Surface2DRecord* from =
      parent->SurfaceCount > 0 ? GetSurface2DRecord(parent->SurfaceHandles[0]) : nullptr;
  if (from == nullptr) return -1;
  // The parent's own offset is added, so deriving from a derived graph works: a parent at DataX 32
  // with x = 16 gives 48. No pixels are copied, and drawing into one graph shows in the others
  // that cover the same area. The rectangle is not checked against the parent here.
  const int surface = AddSurface2D(width, height, 0, 0, graph->Handle, from, from->DataX + x,
                                   from->DataY + y, &graph->CreateParam);
  if (surface == -1) return -1;
  graph->SurfaceHandles[0] = surface;
  graph->SurfaceCount = 1;
  return 0;
}

int DeleteGraphSurface2D(GraphRecord* graph) {
  if (GetDirectDrawInterface() == nullptr) return -1;
  int result = 0;
  // Goes through all surfaces and combines the results. The graph keeps its count and handles,
  // which no longer resolve to the deleted records.
  for (int i = 0; i < graph->SurfaceCount; i++) result |= DeleteSurface2D(graph->SurfaceHandles[i]);
  return result;
}

int TransferImageToSurface2D(const ColorFormat* sourceFormat, void* colorBitmap,
                             void* alphaBitmap, int sourceX, int sourceY, int surface,
                             int bitmapMode, const GraphImage* image, const GraphImage* alphaImage,
                             int blendGraphOption) {
  const Surface2DRecord* s = GetSurface2DRecord(surface);
  if (s == nullptr) return -1;
  // Takes as much of the image as the surface is large, starting at sourceX, sourceY. The target
  // passed on is a position in the data, so a surface that shares data is written at its own
  // offset.
  const RECT source = {sourceX, sourceY, sourceX + s->Width, sourceY + s->Height};
  return TransferImageRectToSurface2D(sourceFormat, colorBitmap, alphaBitmap, &source, s->DataX,
                                      s->DataY, surface, bitmapMode, image, alphaImage,
                                      blendGraphOption);
}

// destX and destY count from the corner of the surface data, not of the surface. Returns 0 when
// the graphics system is halted or when nothing remains after clipping, and -1 for bad arguments
// or a failed write.
int TransferImageRectToSurface2D(const ColorFormat*, void*, void*, const RECT* sourceRect,
                                 int destX, int destY, int surface, int bitmapMode,
                                 const GraphImage* image, const GraphImage* alphaImage,
                                 int blendGraphOption) {
  if (GetDirectDrawInterface() == nullptr) return -1;
  if (DrawState.GraphSystemHalted != 0) return 0;
  const Surface2DRecord* s = GetSurface2DRecord(surface);
  SurfaceDataRecord* d = DataOf(s);
  if (d == nullptr) return -1;
  // No 8-bit display mode and no DIB-section caller exist here.
  if (DirectDrawScreenState.ScreenColorBits == 8 || bitmapMode != 0 || image == nullptr) return -1;
  // One source rectangle addresses both images, so they need equal sizes.
  if (alphaImage != nullptr &&
      (alphaImage->Width != image->Width || alphaImage->Height != image->Height)) {
    return -1;
  }
  // Only what both the image and the surface data hold is written.
  RECT source = *sourceRect;
  const RECT whole = {0, 0, image->Width, image->Height};
  ClipRectUnlocked(&source, &whole);
  // A negative target moves the source start by the same amount: destX -5 skips five source
  // columns and writes from 0.
  const int shiftX = std::max(0, -destX), shiftY = std::max(0, -destY);
  source.left += shiftX;
  source.top += shiftY;
  destX += shiftX;
  destY += shiftY;
  // Cuts off what would pass the right edge: data 64 wide with destX 50 leaves at most 14 columns.
  // A target beyond the edge makes the rectangle inverted, which the next test catches.
  source.right = std::min<int>(source.right, source.left + (d->Width - destX));
  source.bottom = std::min<int>(source.bottom, source.top + (d->Height - destY));
  if (IsEmpty(source)) return 0;
  if (WriteIntoSurface(*d, image, alphaImage, source, destX, destY, blendGraphOption) != 0) {
    return -1;
  }
  // Set again after each successful write, since the pixels and the key option may have changed
  // since the last one.
  SetSurfaceDataColorKey(s->DataHandle);
  return 0;
}

int TransferImageToGraph2D(const ColorFormat* sourceFormat, void* colorBitmap, void* alphaBitmap,
                           int x, int y, GraphRecord* graph, int bitmapMode,
                           const GraphImage* image, const GraphImage* alphaImage) {
  if (GetDirectDrawInterface() == nullptr) return -1;
  for (int i = 0; i < graph->SurfaceCount; i++) {
    const Surface2DRecord* s = GetSurface2DRecord(graph->SurfaceHandles[i]);
    if (s == nullptr) return -1;
    // x and y are the image position of the graph's corner, so each surface reads from there plus
    // its place in the graph. The first failure stops the loop and leaves earlier surfaces
    // written.
    if (TransferImageToSurface2D(sourceFormat, colorBitmap, alphaBitmap, x + s->GraphX,
                                 y + s->GraphY, graph->SurfaceHandles[i], bitmapMode, image,
                                 alphaImage, graph->BlendGraphOption) == -1) {
      return -1;
    }
  }
  return 0;
}

int TransferImageRectToGraph2D(const ColorFormat* sourceFormat, void* colorBitmap,
                               void* alphaBitmap, const RECT* sourceRect, int destX, int destY,
                               GraphRecord* graph, int bitmapMode, const GraphImage* image,
                               const GraphImage* alphaImage) {
  if (GetDirectDrawInterface() == nullptr) return -1;
  const int width = sourceRect->right - sourceRect->left;
  const int height = sourceRect->bottom - sourceRect->top;
  for (int i = 0; i < graph->SurfaceCount; i++) {
    const Surface2DRecord* s = GetSurface2DRecord(graph->SurfaceHandles[i]);
    if (s == nullptr) return -1;
    // The part of the placed rectangle that lies on this surface.
    RECT part = {destX, destY, destX + width, destY + height};
    // The surface's place in graph coordinates, the same space as the placed rectangle, so the two
    // can be intersected.
    const RECT area = {s->GraphX, s->GraphY, s->GraphX + s->Width, s->GraphY + s->Height};
    ClipRectUnlocked(&part, &area);
    if (IsEmpty(part)) continue;
    // Moves the shared part back into the image. A source starting at 0 and 100 wide, placed at
    // destX 40, covers 40 to 140; a surface at GraphX 64 and 64 wide takes 64 to 128 of it, which
    // is 24 to 88 in the source and column 0 of the surface.
    const RECT source = {sourceRect->left + part.left - destX, sourceRect->top + part.top - destY,
                         sourceRect->left + part.right - destX,
                         sourceRect->top + part.bottom - destY};
    if (TransferImageRectToSurface2D(sourceFormat, colorBitmap, alphaBitmap, &source,
                                     s->DataX + part.left - s->GraphX,
                                     s->DataY + part.top - s->GraphY, graph->SurfaceHandles[i],
                                     bitmapMode, image, alphaImage, 0) == -1) {
      return -1;
    }
  }
  return 0;
}

// Draws one surface unscaled with its corner at x, y. A draw fully outside the draw area returns
// 0, while a missing target image on the software screens returns -1.
int DrawSurface2DAt(int x, int y, int surface, int transparentFlag) {
  DirectDrawScreenStateRecord& screen = DirectDrawScreenState;
  Surface2DRecord* s = GetSurface2DRecord(surface);
  SurfaceDataRecord* d = DataOf(s);
  if (Draw2DDisabled != 0 || screen.DirectDraw == nullptr || d == nullptr) return -1;
  const MEMIMG* blendGraph = GetBlendFactorGraphMEMIMG();
  if (SoftwareScreensCase()) {
    MEMIMG view;
    const MEMIMG* source = &d->Image;
    // The view limits the blit to this surface's rectangle; without it a surface that shares data
    // would show its neighbours' pixels.
    if (s->DataX != 0 || s->DataY != 0 || s->Width != d->Width || s->Height != d->Height) {
      source = SetupSubviewMEMIMG(&view, &d->Image, s->DataX, s->DataY, s->Width, s->Height);
    }
    MEMIMG* target = DrawState.MaskScreenActive ? GetMaskScreenMemImg() : screen.TargetImage;
    if (target == nullptr || HasMEMIMGPixels(source) == 0) return -1;
    BlitMEMIMG(target, source, x, y, transparentFlag, blendGraph);
    return 0;
  }
  EndPendingScene();
  // Pending 3D vertices are sent before the surfaces are touched, so the drawing order is kept.
  G_D3D_FlushVertexBatch();
  RECT dest = {x, y, x + s->Width, y + s->Height};
  ClipRectUnlocked(&dest, &DrawState.DrawArea);
  if (IsEmpty(dest)) return 0;
  // What clipping removed from the target is left out of the source too. With x = -10, a surface
  // 64 wide and a draw area starting at 0, the target is 0 to 54 and the source 10 to 64.
  const RECT source = {dest.left - x, dest.top - y, dest.right - x, dest.bottom - y};
  if (LockDrawSurfaces(s, 1, &source, &dest, 0, nullptr) < 0) return -1;
  const DrawLockStateRecord& lock = screen.DrawLockState;
  // Here the draw is done by BltFast between the two surfaces and rectangles named in the lock
  // state. This branch returns without UnlockDrawSurfaces, which belongs to the path through the
  // views below.
  if (lock.HardwareCopy == 1) {
    // BltFast takes a pointer to a non-const RECT, while the lock state is read through a const
    // reference.
    RECT from = lock.SourceLockedRect;
    lock.TargetLockedSurface->BltFast(
        static_cast<DWORD>(lock.TargetLockedRect.left), static_cast<DWORD>(lock.TargetLockedRect.top),
        lock.SourceLockedSurface, &from,
        transparentFlag ? DDBLTFAST_SRCCOLORKEY : DDBLTFAST_NOCOLORKEY);
    return 0;
  }
  // The unclipped position is passed, as the views stand for the locked parts and the blit works
  // in the coordinates of the whole draw.
  BlitMEMIMG(lock.TargetView, lock.SourceView, x, y, transparentFlag, blendGraph);
  UnlockDrawSurfaces();
  return 0;
}

// Draws just the graph's first surface. The coordinates are cast to int when intCoords is 1 and go
// through FloatToInt otherwise.
int DrawGraphAt2D(float x, float y, const GraphRecord* graph, int transparentFlag,
                  int intCoords) {
  G_D3D_FlushVertexBatch();
  const int ix = intCoords == 1 ? static_cast<int>(x) : FloatToInt(x);
  const int iy = intCoords == 1 ? static_cast<int>(y) : FloatToInt(y);
  if (graph->SurfaceCount < 1) return -1;
  return DrawSurface2DAt(ix, iy, graph->SurfaceHandles[0], transparentFlag);
}

// Copies a rectangle of the current draw target into the graph's first surface without scaling or
// clipping: its size has to equal the graph's and it has to lie inside the target, or the result
// is -1. After the software case, the path depends on whether target and graph are surfaces or
// MEMIMGs, which gives four combinations.
int CopyDrawTargetToGraph2D(int x1, int y1, int x2, int y2, const GraphRecord* graph, int) {
  DirectDrawScreenStateRecord& screen = DirectDrawScreenState;
  if (screen.DirectDraw == nullptr) return -1;
  EndPendingScene();
  const int width = x2 - x1, height = y2 - y1;
  const Surface2DRecord* s =
      graph->SurfaceCount > 0 ? GetSurface2DRecord(graph->SurfaceHandles[0]) : nullptr;
  SurfaceDataRecord* d = DataOf(s);
  if (width <= 0 || height <= 0 || width != graph->Width || height != graph->Height || x1 < 0 ||
      y1 < 0 || x2 > DrawState.TargetWidth || y2 > DrawState.TargetHeight || d == nullptr) {
    return -1;
  }
  const RECT rect = {x1, y1, x2, y2};
  MEMIMG* targetImage = screen.TargetImage;
  const bool targetHasImage = targetImage != nullptr && HasMEMIMGPixels(targetImage) == 1;
  if (SoftwareScreensCase()) {
    // Called before the copy, which reads the image and not the window.
    if (DrawState.DrawTarget == DrawTargetFront) RefreshPrimaryImage();
    if (!targetHasImage || HasMEMIMGPixels(&d->Image) == 0) return -1;
    CopyMEMIMGRect(&d->Image, targetImage, &rect, s->DataX, s->DataY);
    return 0;
  }
  // Rectangles of surfaces: the front screen's lies at the client area.
  RECT from = rect;
  // Surface coordinates differ from draw coordinates by the target's offset, and on the front
  // screen also by the window's place on the desktop. With zero offsets and a client area at 200,
  // 150, the rectangle 0, 0, 64, 64 is read from 200, 150, 264, 214.
  int offsetX = screen.TargetOffsetX, offsetY = screen.TargetOffsetY;
  if (DrawState.DrawTarget == DrawTargetFront) {
    RECT client{};
    GetClientScreenRect(&client);
    offsetX += client.left;
    offsetY += client.top;
  }
  from = {rect.left + offsetX, rect.top + offsetY, rect.right + offsetX, rect.bottom + offsetY};
  G_D3D_FlushVertexBatch();
  EndPendingScene();
  const ColorFormat* screenFormat = GetScreenColorFormat();
  IDirectDrawSurface7* target = screen.TargetSurface;
  // Two surfaces: the blit does the whole copy, with equal sizes on both sides and so no
  // stretching.
  if (target != nullptr && d->Surface != nullptr) {
    RECT to = {s->DataX, s->DataY, s->DataX + width, s->DataY + height};
    d->Surface->Blt(&to, target, &from, DDBLT_WAIT, nullptr);
  } else if (targetHasImage && d->UseMEMIMG == 1) {
    // Two images: rect is used here instead of from, because a MEMIMG has no window or surface
    // offset.
    CopyMEMIMGRect(&d->Image, targetImage, &rect, s->DataX, s->DataY);
  } else if (target != nullptr && d->UseMEMIMG == 1) {
    // A surface into an image goes by way of the work surface, whose address is passed so that it
    // can be replaced by a larger one.
    if (EnsureWorkSurfaceSize(&screen.WorkSurface, width, height) != 0) return -1;
    CopySurfaceRect(screen.WorkSurface, target, 0, 0, &from, CopyMethodMeasured);
    RECT work = {0, 0, width, height};
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof desc;
    // The CPU reads the copy in the work surface, so the target itself is not locked. The copy
    // lies at 0, 0, which is why the locked rectangle starts there.
    if (screen.WorkSurface->Lock(&work, &desc, DDLOCK_WAIT, nullptr) != DD_OK) return -1;
    ConvertColorBlt(d->Image.Pixels, d->Image.Pitch, d->Image.Format, desc.lpSurface, desc.lPitch,
                    screenFormat, nullptr, 0, nullptr, s->DataX, s->DataY, &work, 0, 0, 0, 0, 0,
                    0, 0);
    // The conversion wrote straight to the pixel memory, so the image has to be told that its
    // contents changed.
    MarkMEMIMGPixelsChanged(&d->Image);
    screen.WorkSurface->Unlock(&work);
  } else if (targetHasImage && d->Surface != nullptr) {
    RECT to = {s->DataX, s->DataY, s->DataX + width, s->DataY + height};
    DDSURFACEDESC2 desc{};
    desc.dwSize = sizeof desc;
    // An image into a surface: the lock covers just the graph's rectangle, so the conversion
    // writes at 0, 0 while the source still uses rect.
    if (d->Surface->Lock(&to, &desc, DDLOCK_WAIT, nullptr) != DD_OK) return -1;
    ConvertColorBlt(desc.lpSurface, desc.lPitch, screenFormat, targetImage->Pixels,
                    targetImage->Pitch, targetImage->Format, nullptr, 0, nullptr, 0, 0, &rect, 0,
                    0, 0, 0, 0, 0, 0);
    d->Surface->Unlock(&to);
  } else {
    return -1;
  }
  return 0;
}

int PaintWholeGraph2D(const GraphRecord* graph, int red, int green, int blue, int alpha) {
  if (GetDirectDrawInterface() == nullptr) return -1;
  EndPendingScene();
  G_D3D_FlushVertexBatch();
  for (int i = 0; i < graph->SurfaceCount; i++) {
    const Surface2DRecord* s = GetSurface2DRecord(graph->SurfaceHandles[i]);
    if (s == nullptr) return -1;
    // Only the surface's own rectangle: a derived graph paints itself.
    const RECT rect = {s->DataX, s->DataY, s->DataX + s->Width, s->DataY + s->Height};
    // Stops at the first failure, with the surfaces before it already filled.
    if (FillSurfaceData(s->DataHandle, red, green, blue, alpha, &rect) == -1) return -1;
  }
  return 0;
}

int RestoreGraphSurface2D(const GraphRecord* graph) {
  if (GetDirectDrawInterface() == nullptr) return -1;
  int result = 0;
  for (int i = 0; i < graph->SurfaceCount; i++) {
    const Surface2DRecord* s = GetSurface2DRecord(graph->SurfaceHandles[i]);
    if (s == nullptr) return -1;
    // Continues after a failed restore and combines the results, so one failure does not keep the
    // remaining surfaces from being tried. A handle that no longer resolves ends the loop at once.
    result |= RestoreSurfaceData(s->DataHandle);
  }
  return result;
}

int RestoreAllSurface2D() {
  if (GetDirectDrawInterface() == nullptr) return -1;
  // The screens come first; their result does not enter the one returned here.
  RestoreScreenSurfaces();
  int result = 0;
  const Surface2DTable& table = Surface2DHandles;
  for (int slot = 0; slot < table.HighWater; slot++) {
    // Works on the records directly. Data shared by several surfaces is asked to restore once for
    // each of them.
    if (table.Records[slot] != nullptr) result |= RestoreSurfaceData(table.Records[slot]->DataHandle);
  }
  return result;
}

// Nothing to set up: DrawSurface2DAt reads DrawState.DrawArea afresh for each draw that goes
// through a lock.
int ApplyDrawClipArea2D(const RECT*) { return 0; }
