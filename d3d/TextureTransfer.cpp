// Image writes into texture pieces: clipping, the converting copy into the
// locked texture or through a temporary texture, and the three graph-wide
// forms.
#include "d3d/TextureTransfer.h"

#include <algorithm>

#include "core/AppLog.h"
#include "d3d/D3DDevice.h"
#include "d3d/D3DFrontEnd.h"
#include "d3d/D3DState.h"
#include "display/DrawState.h"
#include "display/GraphRecord.h"
#include "display/MovieRecord.h"
#include "display/ScreenState.h"
#include "display/SurfaceData.h"
#include "render/ConvertColorBlt.h"

namespace {

bool Up() { return D3DSystemState.Direct3DObject != nullptr; }

// What one piece transfer converts: the clipped source rectangle and where
// it lands in the texture.
struct PieceWrite {
  const GraphImage* Image;
  const GraphImage* AlphaImage;
  RECT Source;
  int X, Y;
  int RedAsAlpha;
  const SurfaceDataRecord* Texture;
  const ColorFormat* TextureFormat;
};

void Convert(const PieceWrite& w, void* pixels, int pitch) {
  const GraphImage* alpha = w.AlphaImage;
  // A colour-keyed image gives alpha to a texture that has it.
  const int keyToAlpha =
      w.TextureFormat->AM != 0 && alpha == nullptr && w.Image->Format.AM == 0 ? 1 : 0;
  ConvertColorBlt(pixels, pitch, w.TextureFormat, w.Image->Pixels, w.Image->Pitch,
                  &w.Image->Format, alpha != nullptr ? alpha->Pixels : nullptr,
                  alpha != nullptr ? alpha->Pitch : 0, alpha != nullptr ? &alpha->Format : nullptr,
                  0, 0, &w.Source, 0, keyToAlpha, w.Texture->ColorKey,
                  DrawState.NewGraphOptions.DitherMode, 0, w.RedAsAlpha, 0);
}

RECT Destination(const PieceWrite& w) {
  return {w.X, w.Y, w.X + (w.Source.right - w.Source.left),
          w.Y + (w.Source.bottom - w.Source.top)};
}

// Writes through a system-memory texture of the same size and format, then
// has the device load the rectangle into the piece's texture.
int WriteThroughTemporaryTexture(const PieceWrite& w) {
  IDirect3DDevice7* device = G_D3D_GetDeviceInterface(D3DSystemState.CurrentSlot);
  const DDPIXELFORMAT* pixelFormat = G_D3D_GetTexturePixelFormat(w.Texture->FormatIndex);
  if (device == nullptr || pixelFormat == nullptr) return -1;
  DDSURFACEDESC2 desc{};
  desc.dwSize = sizeof desc;
  desc.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
  desc.ddsCaps.dwCaps = DDSCAPS_TEXTURE | DDSCAPS_SYSTEMMEMORY;
  desc.dwWidth = w.Texture->Width;
  desc.dwHeight = w.Texture->Height;
  desc.ddpfPixelFormat = *pixelFormat;
  IDirectDrawSurface7* temporary = nullptr;
  if (GetDirectDrawInterface()->CreateSurface(&desc, &temporary, nullptr) != DD_OK) {
    TerminateWithLog("テンポラリテクスチャサーフェスの作成に失敗しました");
  }
  DDSURFACEDESC2 locked{};
  locked.dwSize = sizeof locked;
  if (temporary->Lock(nullptr, &locked, DDLOCK_WAIT | DDLOCK_WRITEONLY, nullptr) != DD_OK) {
    WriteAppLog("テンポラリテクスチャサーフェスのロックに失敗しました\n");
    temporary->Release();
    return -1;
  }
  Convert(w, static_cast<uint8_t*>(locked.lpSurface) + static_cast<ptrdiff_t>(w.Y) * locked.lPitch +
                 static_cast<ptrdiff_t>(w.X) * w.TextureFormat->PixelByte,
          locked.lPitch);
  temporary->Unlock(nullptr);
  w.Texture->Surface->Restore();
  POINT at = {w.X, w.Y};
  RECT from = Destination(w);
  if (device->Load(w.Texture->Surface, &at, temporary, &from, 0) != D3D_OK) {
    TerminateWithLog("作業用テクスチャサーフェスから描画用テクスチャサーフェスへの画像転送に失敗しました");
  }
  temporary->Release();
  return 0;
}

// A texture someone else holds locked: its lock's pointer addresses that
// lock's rectangle, so the destination gets a lock of its own, beside it.
int WriteBesideHeldLock(const PieceWrite& w) {
  RECT dest = Destination(w);
  DDSURFACEDESC2 desc{};
  desc.dwSize = sizeof desc;
  if (w.Texture->Surface->Lock(&dest, &desc, DDLOCK_WAIT | DDLOCK_WRITEONLY, nullptr) != DD_OK) {
    return WriteThroughTemporaryTexture(w);
  }
  Convert(w, desc.lpSurface, desc.lPitch);
  w.Texture->Surface->Unlock(&dest);
  return 0;
}

}  // namespace

int G_D3D_TransferImageToPiece(const ColorFormat*, void*, void*, const RECT* sourceRect, int x,
                               int y, int piece, int form, const GraphImage* image,
                               const GraphImage* alphaImage, int redAsAlpha) {
  if (!Up() || form == TransferFormBitmapPair || image == nullptr) return -1;
  G_D3D_FlushDeviceVertexBatch(D3DSystemState.CurrentSlot);
  const Surface3DDataRecord* record = LookupSurface3DDataRecord(piece);
  const SurfaceDataRecord* texture =
      record != nullptr ? GetSurfaceDataRecord(record->TextureData) : nullptr;
  const ColorFormat* format =
      texture != nullptr ? G_D3D_GetTextureColorFormat(texture->FormatIndex) : nullptr;
  if (texture == nullptr || texture->Surface == nullptr || format == nullptr ||
      format->ColorBitDepth == 0) {
    return -1;
  }
  if (alphaImage != nullptr &&
      (alphaImage->Width != image->Width || alphaImage->Height != image->Height)) {
    return -1;
  }
  // Only what lies inside both the image and the texture is written.
  RECT source = *sourceRect;
  const int shiftX = std::max({0, -source.left, -x});
  const int shiftY = std::max({0, -source.top, -y});
  source.left += shiftX;
  source.top += shiftY;
  x += shiftX;
  y += shiftY;
  source.right = std::min({source.right, image->Width, source.left + (texture->Width - x)});
  source.bottom = std::min({source.bottom, image->Height, source.top + (texture->Height - y)});
  if (source.right <= source.left || source.bottom <= source.top) return 0;

  const PieceWrite w = {image, alphaImage, source, x, y, redAsAlpha, texture, format};
  RECT dest = Destination(w);
  int pitch = 0;
  uint8_t* pixels = nullptr;
  const int locked = LockSurface3DData(piece, &pitch, &pixels, 1, &dest, nullptr);
  int result;
  if (locked == 0) {
    Convert(w, pixels, pitch);
    UnlockSurface3DData(piece, &dest);
    result = 0;
  } else if (locked == -2) {
    UnlockSurface3DData(piece, &dest);  // only gives back the level just taken
    result = WriteBesideHeldLock(w);
  } else {
    result = WriteThroughTemporaryTexture(w);
  }
  if (result != 0) return -1;
  SetSurfaceDataColorKey(record->TextureData);
  DecSurface3DDataAccessCount();
  return 0;
}

namespace {

int WriteWholeImage(const ColorFormat* bitmapFormat, void* colorBitmap, void* alphaBitmap,
                    int sourceX, int sourceY, GraphRecord* graph, int form,
                    const GraphImage* image, const GraphImage* alphaImage) {
  if (!Up() || form == TransferFormBitmapPair) return -1;
  for (int i = 0; i < graph->SurfaceCount; ++i) {
    const Surface3DDataRecord* piece = LookupSurface3DDataRecord(graph->SurfaceHandles[i]);
    if (piece == nullptr) return -1;
    const RECT source = {sourceX + piece->GraphX, sourceY + piece->GraphY,
                         sourceX + piece->GraphX + piece->Width,
                         sourceY + piece->GraphY + piece->Height};
    if (G_D3D_TransferImageToPiece(bitmapFormat, colorBitmap, alphaBitmap, &source,
                                   piece->TextureX, piece->TextureY, graph->SurfaceHandles[i],
                                   form, image, alphaImage, graph->BlendGraphOption) == -1) {
      return -1;
    }
  }
  return 0;
}

int WriteImageRect(const ColorFormat* bitmapFormat, void* colorBitmap, void* alphaBitmap,
                   const RECT* sourceRect, int destX, int destY, GraphRecord* graph, int form,
                   const GraphImage* image, const GraphImage* alphaImage) {
  if (!Up() || form == TransferFormBitmapPair) return -1;
  const int right = destX + (sourceRect->right - sourceRect->left);
  const int bottom = destY + (sourceRect->bottom - sourceRect->top);
  for (int i = 0; i < graph->SurfaceCount; ++i) {
    const Surface3DDataRecord* piece = LookupSurface3DDataRecord(graph->SurfaceHandles[i]);
    if (piece == nullptr) return -1;
    // The part of the placed rectangle that lies on this piece.
    const int left = std::max<int>(destX, piece->GraphX);
    const int top = std::max<int>(destY, piece->GraphY);
    const int partRight = std::min(right, piece->GraphX + piece->Width);
    const int partBottom = std::min(bottom, piece->GraphY + piece->Height);
    if (partRight <= left || partBottom <= top) continue;
    const RECT source = {sourceRect->left + left - destX, sourceRect->top + top - destY,
                         sourceRect->left + partRight - destX,
                         sourceRect->top + partBottom - destY};
    if (G_D3D_TransferImageToPiece(bitmapFormat, colorBitmap, alphaBitmap, &source,
                                   piece->TextureX + left - piece->GraphX,
                                   piece->TextureY + top - piece->GraphY,
                                   graph->SurfaceHandles[i], form, image, alphaImage, 0) == -1) {
      return -1;
    }
  }
  return 0;
}

int CopyMovieFrame(MovieRecord* movie, GraphRecord* graph) {
  if (!Up()) return -1;
  IDirectDrawSurface4* surface = movie->SampleSurface4;
  DDSURFACEDESC2 desc{};
  desc.dwSize = sizeof desc;
  if (surface == nullptr ||
      surface->Lock(nullptr, &desc, DDLOCK_WAIT | DDLOCK_READONLY, nullptr) != DD_OK) {
    return -1;
  }
  // The frame as the movie describes it, never more than the surface holds.
  GraphImage frame{};
  frame.Format = movie->SampleColorFormat;
  frame.Width = std::min<int>(movie->Width, static_cast<int>(desc.dwWidth));
  frame.Height = std::min<int>(movie->Height, static_cast<int>(desc.dwHeight));
  frame.Pitch = desc.lPitch;
  frame.Pixels = desc.lpSurface;
  for (int i = 0; i < graph->SurfaceCount; ++i) {
    const Surface3DDataRecord* piece = LookupSurface3DDataRecord(graph->SurfaceHandles[i]);
    if (piece == nullptr) continue;
    const RECT source = {piece->SourceX, piece->SourceY, piece->SourceX + piece->Width,
                         piece->SourceY + piece->Height};
    G_D3D_TransferImageToPiece(nullptr, nullptr, nullptr, &source, piece->TextureX,
                               piece->TextureY, graph->SurfaceHandles[i], 0, &frame, nullptr, 0);
  }
  surface->Unlock(nullptr);
  return 0;
}

}  // namespace

int G_D3D_TransferImageToGraph(const ColorFormat* bitmapFormat, void* colorBitmap,
                               void* alphaBitmap, int sourceX, int sourceY, GraphRecord* graph,
                               int form, const GraphImage* image, const GraphImage* alphaImage) {
  return WriteWholeImage(bitmapFormat, colorBitmap, alphaBitmap, sourceX, sourceY, graph,
                                  form, image, alphaImage);
}

int G_D3D_TransferImageRectToGraph(const ColorFormat* bitmapFormat, void* colorBitmap,
                                   void* alphaBitmap, const RECT* sourceRect, int destX,
                                   int destY, GraphRecord* graph, int form,
                                   const GraphImage* image, const GraphImage* alphaImage) {
  return WriteImageRect(bitmapFormat, colorBitmap, alphaBitmap, sourceRect, destX, destY,
                                 graph, form, image, alphaImage);
}

int G_D3D_CopyMovieFrameToGraph(MovieRecord* movie, GraphRecord* graph) {
  return CopyMovieFrame(movie, graph);
}
