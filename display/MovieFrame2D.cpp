// A movie's newest frame from its sample surface into the 2D surface data of
// its graph: row by row when both hold pixels of one size, else converted.
#include <algorithm>
#include <cstring>

#include "core/AppLog.h"
#include "display/DrawState.h"
#include "display/MovieRecord.h"
#include "display/ScreenState.h"
#include "display/Surface2D.h"
#include "display/SurfaceData.h"
#include "render/ConvertColorBlt.h"
#include "render/MemImg.h"

namespace {

// Decides between the plain row copy and the conversion: the bit depth and the RM, GM and BM
// values must all agree. Other fields of ColorFormat are not compared.
bool SamePixelLayout(const ColorFormat& a, const ColorFormat& b) {
  return a.ColorBitDepth == b.ColorBitDepth && a.RM == b.RM && a.GM == b.GM && a.BM == b.BM;
}

}  // namespace

// Writes only the graph's first surface and returns 0, or -1 when that surface, its data or
// SampleSurface4 is missing, as the last is for an overlay movie. Both sides stay locked during
// the copy, so an exit has to undo the locks taken so far.
int CopyMovieFrameToGraph2D(MovieRecord* movie, const GraphRecord* graph) {
  const Surface2DRecord* surface =
      graph->SurfaceCount > 0 ? GetSurface2DRecord(graph->SurfaceHandles[0]) : nullptr;
  SurfaceDataRecord* data = surface != nullptr ? GetSurfaceDataRecord(surface->DataHandle) : nullptr;
  if (data == nullptr || movie->SampleSurface4 == nullptr) return -1;

  DDSURFACEDESC2 source{};
  source.dwSize = sizeof source;
  if (movie->SampleSurface4->Lock(nullptr, &source, DDLOCK_WAIT | DDLOCK_READONLY, nullptr) !=
      DD_OK) {
    WriteAppLog("ムービーグラフィックサーフェスのロックに失敗しました\n");
    return -1;
  }
  uint8_t* pixels = nullptr;
  int pitch = 0;
  const ColorFormat* format = nullptr;
  DDSURFACEDESC2 dest{};
  dest.dwSize = sizeof dest;
  const bool image = data->UseMEMIMG == 1;
  if (image) {
    pixels = data->Image.Pixels;
    pitch = data->Image.Pitch;
    format = data->Image.Format;
  } else if (data->Surface != nullptr &&
             data->Surface->Lock(nullptr, &dest, DDLOCK_WAIT | DDLOCK_WRITEONLY, nullptr) == DD_OK) {
    pixels = static_cast<uint8_t*>(dest.lpSurface);
    pitch = dest.lPitch;
    format = GetScreenColorFormat();
  } else {
    // The sample surface is already locked here and must be unlocked before leaving.
    WriteAppLog("ムービーグラフィック転送先サーフェスのロックに失敗しました\n");
    movie->SampleSurface4->Unlock(nullptr);
    return -1;
  }

  // Never more than the frame, the graph or the data behind it hold.
  const int width = std::min({movie->Width, graph->Width, static_cast<int>(data->Width)});
  // A 320x240 movie in a 256x256 graph, with data at least that large, copies 256x240: the right
  // part is cut, not scaled.
  const int height = std::min({movie->Height, graph->Height, static_cast<int>(data->Height)});
  const RECT frame = {movie->SampleRect.left, movie->SampleRect.top,
                      movie->SampleRect.left + width, movie->SampleRect.top + height};
  const uint8_t* from = static_cast<const uint8_t*>(source.lpSurface);
  if (width > 0 && height > 0) {
    // ConvertColorBlt gets the unshifted source pointer because the frame rectangle carries the
    // offset; the row copy adds the offset itself.
    if (movie->SurfaceKind == MovieSurfaceRGB24 || !SamePixelLayout(movie->SampleColorFormat, *format)) {
      ConvertColorBlt(pixels, pitch, format, from, source.lPitch, &movie->SampleColorFormat,
                      nullptr, 0, nullptr, 0, 0, &frame, 0, 0, 0,
                      DrawState.NewGraphOptions.DitherMode, 0, 0, 0);
    } else {
      const int bytes = format->PixelByte;
      // With left 8, top 2, a pitch of 1280 and 4 bytes a pixel, the copy starts at 2 * 1280 + 8 *
      // 4 = 2592.
      from += static_cast<ptrdiff_t>(frame.top) * source.lPitch +
              static_cast<ptrdiff_t>(frame.left) * bytes;
      // The two pitches may differ, so the rows cannot be copied as one block.
      for (int row = 0; row < height; row++) {
        std::memcpy(pixels + static_cast<ptrdiff_t>(row) * pitch,
                    from + static_cast<ptrdiff_t>(row) * source.lPitch,
                    static_cast<size_t>(width) * bytes);
      }
    }
  }
  if (image) {
    MarkMEMIMGPixelsChanged(&data->Image);
  } else {
    data->Surface->Unlock(nullptr);
  }
  movie->SampleSurface4->Unlock(nullptr);
  return 0;
}
