/*
 * Draws flat-coloured boxes and lines into 565 and 32-bit images under the blend mode, parameter,
 * brightness and clip area held in DrawState. Fills and lines clip first, let SetupFlatCall reduce
 * that state to one colour and one kernel row, then run the row's operation over the pixels. A
 * fill tries a vector routine before its scalar loop. The screen-level box fills the software
 * image directly or works inside a surface lock, while the outline hands four segments to a
 * replaceable drawer.
 */
#include "render/FillBoxLine.h"

#include <type_traits>

#include "core/StringRoutines.h"
#include "d3d/D3DSeams.h"
#include "display/DisplaySeams.h"
#include "render/BlitRowChoice.h"
#include "render/BlitRowOps.h"
#include "render/MemImg.h"
#include "render/VectorSpans.h"

// Clips in x, then in y, and writes `walk` only on success.
bool ClipLineToArea(const RECT& area, int32_t x1, int32_t y1, int32_t x2, int32_t y2,
                    LineWalk* walk) {
  const int32_t left = area.left, top = area.top, right = area.right, bottom = area.bottom;
  if ((x1 > x2 ? x1 : x2) < left || (y1 > y2 ? y1 : y2) < top || (x1 < x2 ? x1 : x2) >= right ||
      (y1 < y2 ? y1 : y2) >= bottom) {
    return false;
  }
  // Differences in double: exact, and free of int overflow.
  const double fx1 = x1, fy1 = y1, fx2 = x2, fy2 = y2;
  // Both line equations use the unclipped end points, so rounding in the x clip does not carry
  // into the y clip. A zero slope stands in where the division would be by zero; such a line
  // already passed the test above in its constant coordinate and is not clipped there.
  const double kx = y1 == y2 ? 0.0 : (fx2 - fx1) / (fy2 - fy1);
  const double ky = x1 == x2 ? 0.0 : (fy2 - fy1) / (fx2 - fx1);
  const double by = fy1 - fx1 * ky;
  const double bx = fx1 - fy1 * kx;

  // The start is drawn, so it moves to the first pixel inside. With x from 0 to 10 exclusive, a
  // line from (-5, 3) to (20, 3) starts at x = 0.
  if (x1 < left) {
    y1 = DoubleToInt(by + left * ky);
    x1 = left;
  } else if (x1 >= right) {
    y1 = DoubleToInt(by + (right - 1) * ky);
    x1 = right - 1;
  }
  // The end is not drawn, so it stops one pixel outside. In the same example x2 becomes 10, and Dx
  // = 10 covers pixels 0 to 9.
  if (x2 < left) {
    y2 = DoubleToInt(by + (left - 1) * ky);
    x2 = left - 1;
  } else if (x2 >= right) {
    y2 = DoubleToInt(by + right * ky);
    x2 = right;
  }
  if (y1 < top) {
    x1 = DoubleToInt(bx + top * kx);
    y1 = top;
  } else if (y1 >= bottom) {
    x1 = DoubleToInt(bx + (bottom - 1) * kx);
    y1 = bottom - 1;
  }
  if (y2 < top) {
    x2 = DoubleToInt(bx + (top - 1) * kx);
    y2 = top - 1;
  } else if (y2 >= bottom) {
    x2 = DoubleToInt(bx + bottom * kx);
    y2 = bottom;
  }

  // A start point still outside the area after both clips means the line
  // passes beside it; clamping it in would draw a pixel the line never had.
  if (x1 < left || x1 >= right || y1 < top || y1 >= bottom) return false;

  // The y clip can push x2 out again. An end one pixel outside is harmless: WalkLine reaches the
  // end's row and column only with its last step, after the last plot.
  if (x2 < left) x2 = left - 1;
  if (x2 > right) x2 = right;
  if (y2 < top) y2 = top - 1;
  if (y2 > bottom) y2 = bottom;

  const int32_t dx = x2 - x1, dy = y2 - y1;
  if (dx == 0 && dy == 0) return false;
  walk->X = x1;
  walk->Y = y1;
  walk->Dx = dx;
  walk->Dy = dy;
  return true;
}

namespace {

// The draw clip area, kept inside the image as well: a stale area must not
// reach past the pixels.
RECT ClipAreaWithin(const MEMIMG* image) {
  RECT area = DrawState.DrawArea;
  const RECT bounds = {0, 0, image->Width, image->Height};
  ClipRectUnlocked(&area, &bounds);
  return area;
}

// Everything a fill or line needs per pixel, prepared once per call.
struct FlatCall {
  bool Wide;
  KernelRow Row;
  uint32_t Colour;  // brightness already applied
  KernelContext Kernel;
};

// Picks the flat row and prepares the colour; false when nothing is drawn.
bool SetupFlatCall(const MEMIMG* image, uint32_t colour, FlatCall* call) {
  if (image->ImageFormat != MEMIMGFormatRGB565 && image->ImageFormat != MEMIMGFormatXRGB8888) {
    return false;
  }
  call->Wide = image->ImageFormat == MEMIMGFormatXRGB8888;
  // The brightness is applied to the colour once, unless it is white (a 16-bit
  // colour is its low 16 bits; byte 3 of a 32-bit one is kept); the rows then
  // see a white brightness.
  const KernelContext tint = MakeKernelContext(DrawState.DrawBlendParam, DrawState.DrawBright);
  const uint32_t c = call->Wide ? colour : colour & 0xFFFFu;
  if (tint.BrightWhite) {
    call->Colour = c;
  } else {
    call->Colour = call->Wide ? Kernel32Bright(c, tint) : Kernel16Bright(c, tint);
  }
  // A second context with white brightness, because the colour already carries it and would
  // otherwise be darkened twice.
  call->Kernel = MakeKernelContext(DrawState.DrawBlendParam, 0xFFFFFFu);
  RowQuery q;
  q.Mode = DrawState.DrawBlendMode;
  q.Param = DrawState.DrawBlendParam;
  q.Graph = false;
  q.Alpha = false;
  q.SourceWithoutAlpha = true;
  q.White = true;
  q.Mmx = call->Kernel.Mmx;
  q.Wide = call->Wide;
  q.Routine = RowRoutine::Flat;
  call->Row = ChooseKernelRow(q);
  // Z0 is the row that draws nothing, so callers leave without marking the image as changed.
  return call->Row != KernelRow::Z0;
}

// Resolves the row to an operation once, outside the pixel loops that `f` contains.
template <bool Wide, class F>
void WithFlatOp(const FlatCall& call, F&& f) {
  WithRowOp<Wide, false, false>(call.Row, call.Kernel, f);
}

}  // namespace

int BlendFillRectMEMIMG(MEMIMG* image, const RECT* rect, uint32_t colour) {
  if (image->UsePaletteFlag != 0 || image->UseAlphaFlag != 0) return 0;
  RECT r;
  if (rect == nullptr) {
    r = {0, 0, image->Width, image->Height};
  } else {
    // Corners (10, 20) and (4, 8) give left 4 and right 10, which fills columns 4 to 9.
    r.left = rect->left < rect->right ? rect->left : rect->right;
    r.right = rect->left < rect->right ? rect->right : rect->left;
    r.top = rect->top < rect->bottom ? rect->top : rect->bottom;
    r.bottom = rect->top < rect->bottom ? rect->bottom : rect->top;
  }
  const RECT area = ClipAreaWithin(image);
  ClipRectUnlocked(&r, &area);
  const int w = r.right - r.left, h = r.bottom - r.top;
  if (w == 0 || h == 0) return 0;
  FlatCall call;
  if (!SetupFlatCall(image, colour, &call)) return 0;
  // The vector fill rows give the same pixels; at the scalar level (or for
  // a row without a vector form) the loop below fills.
  const int vectorOp = FlatRowVectorOp(call.Row, call.Wide);
  // A negative value means the row has no vector form.
  if (vectorOp >= 0) {
    uint8_t* first = image->Pixels + static_cast<ptrdiff_t>(r.top) * image->Pitch +
                     static_cast<ptrdiff_t>(r.left) * (call.Wide ? 4 : 2);
    const bool drawn =
        call.Wide ? VectorFill32(static_cast<VectorOp>(vectorOp), first, image->Pitch, w, h,
                                 call.Colour, call.Kernel)
                  : VectorFill16(static_cast<VectorOp>(vectorOp), first, image->Pitch, w, h,
                                 call.Colour, call.Kernel);
    // When the vector routine declines, the scalar loop blends the whole rectangle, so a declining
    // routine must have written nothing.
    if (drawn) {
      MarkMEMIMGPixelsChanged(image);
      return 0;
    }
  }
  // The tag makes the pixel size a compile-time constant, giving one loop for each format.
  auto fill = [&](auto wideTag) {
    constexpr bool Wide = decltype(wideTag)::value;
    using Dst = typename DestPixel<Wide>::Type;
    WithFlatOp<Wide>(call, [&](const auto& op) {
      uint8_t* row = image->Pixels + static_cast<ptrdiff_t>(r.top) * image->Pitch +
                     static_cast<ptrdiff_t>(r.left) * static_cast<ptrdiff_t>(sizeof(Dst));
      for (int y = 0; y < h; ++y, row += image->Pitch) {
        Dst* d = reinterpret_cast<Dst*>(row);
        for (int x = 0; x < w; ++x) op(d + x, call.Colour, 0u, 255u);
      }
    });
  };
  if (call.Wide) {
    fill(std::true_type{});
  } else {
    fill(std::false_type{});
  }
  MarkMEMIMGPixelsChanged(image);
  return 0;
}

void PlotLineMEMIMG(MEMIMG* image, int x1, int y1, int x2, int y2, uint32_t colour) {
  LineWalk line;
  if (!ClipLineToArea(ClipAreaWithin(image), x1, y1, x2, y2, &line)) return;
  if (image->UsePaletteFlag != 0 || image->UseAlphaFlag != 0) return;
  FlatCall call;
  if (!SetupFlatCall(image, colour, &call)) return;
  auto plot = [&](auto wideTag) {
    constexpr bool Wide = decltype(wideTag)::value;
    using Dst = typename DestPixel<Wide>::Type;
    WithFlatOp<Wide>(call, [&](const auto& op) {
      uint8_t* start = image->Pixels + static_cast<ptrdiff_t>(line.Y) * image->Pitch +
                       static_cast<ptrdiff_t>(line.X) * static_cast<ptrdiff_t>(sizeof(Dst));
      // Offsets are in bytes: with 4-byte pixels and a pitch of 640, a step down and left adds 640
      // - 4 = 636.
      WalkLine(line, sizeof(Dst), image->Pitch, [&](ptrdiff_t offset) {
        op(reinterpret_cast<Dst*>(start + offset), call.Colour, 0u, 255u);
      });
    });
  };
  if (call.Wide) {
    plot(std::true_type{});
  } else {
    plot(std::false_type{});
  }
  MarkMEMIMGPixelsChanged(image);
}

// Each segment is clipped and set up on its own; a count of 0 or less draws nothing.
int PlotLineListMEMIMG(MEMIMG* image, const LineSegment2D* lines, int count) {
  for (int i = 0; i < count; ++i) {
    const LineSegment2D& s = lines[i];
    PlotLineMEMIMG(image, s.x1, s.y1, s.x2, s.y2, static_cast<uint32_t>(s.colour));
  }
  return 0;
}

// Called without a null test, and a replacement must leave out end points for corners to be drawn
// once.
int (*OutlineBoxLineDrawer)(const LineSegment2D* lines, int count) = DrawLineList2D;

// Each edge starts where the previous one ends. Box (10, 20) to (14, 23) draws 3 + 2 + 3 + 2 = 10
// pixels, the full border of a 4 x 3 box.
int OutlineBox2D(int x1, int y1, int x2, int y2, uint32_t colour) {
  const int32_t c = static_cast<int32_t>(colour);
  const int32_t p = DrawState.DrawBlendParam;
  const LineSegment2D lines[4] = {
      {x1, y1, x2 - 1, y1, c, p},
      {x2 - 1, y1, x2 - 1, y2 - 1, c, p},
      {x2 - 1, y2 - 1, x1, y2 - 1, c, p},
      {x1, y2 - 1, x1, y1, c, p},
  };
  return OutlineBoxLineDrawer(lines, 4);
}

int FillBox2D(int x1, int y1, int x2, int y2, uint32_t colour) {
  if (Draw2DDisabled != 0 || DirectDrawScreenState.DirectDraw == nullptr) return -1;
  RECT rect = {x1, y1, x2, y2};
  if (SoftwareRender != 0 && DirectDrawScreenState.ScreenColorBits != 8) {
    MEMIMG* target =
        DrawState.MaskScreenActive != 0 ? GetMaskScreenMemImg() : DirectDrawScreenState.TargetImage;
    // A missing target still counts as success here.
    if (target != nullptr) BlendFillRectMEMIMG(target, &rect, colour);
    return 0;
  }
  // Queued vertices go out first, so that they land beneath the box.
  G_D3D_FlushVertexBatch();
  if (End3DSceneBefore2D != 0) G_D3D_EndScene();
  // The rectangle and colour are passed by address, and the fill uses them as they stand after the
  // lock.
  if (LockDrawSurfaces(nullptr, 0, nullptr, &rect, 1, &colour) < 0) return -1;
  MEMIMG* view = DirectDrawScreenState.DrawLockState.TargetView;
  if (view != nullptr) BlendFillRectMEMIMG(view, &rect, colour);
  // Runs even without a view, since the lock succeeded and must be paired.
  UnlockDrawSurfaces();
  return 0;
}
