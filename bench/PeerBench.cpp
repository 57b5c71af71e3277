/*
 * Runs the benchmark's scenes through memcpy, pixman and SDL2, behind the same target interface as
 * our own renderer. A target's constructor prepares its pixel buffers and library objects, Draw
 * repeats just the timed operation, and Result reads a destination pixel back as a plain number.
 * The library images wrap the buffers' memory, so a buffer has to outlive the image over it.
 * Makers hold their settings by value and build a fresh target for a scene; FasterOf times two of
 * them and hands back the quicker. Draws leave the destination changed, so a comparison of pixels
 * needs a newly made target.
 */
#include <algorithm>
#include <chrono>
#include <cstring>
#include <memory>

#include "bench/BenchPeers.h"

namespace {

// ---- memcpy ----

class MemcpyDraw : public BenchTarget {
 public:
  explicit MemcpyDraw(const BenchScene& s)
      : scene_(s),
        source_(s.SourceW, s.SourceH, s.Depth / 8, s.RowPad),
        dest_(s.Size.W, s.Size.H, s.Depth / 8, s.RowPad) {
    std::memset(source_.Data(), 0x5A, source_.Bytes());
  }
  void Draw() override {
    const int bytes = scene_.Depth / 8;
    // A whole-screen copy goes in one call, row padding included, which relies on source and
    // destination having the same size and pitch.
    if (scene_.Layout == BenchLayout::Whole) {
      std::memcpy(dest_.Data(), source_.Data(), dest_.Bytes());
      return;
    }
    // Otherwise the copy goes row by row and leaves the padding and the pixels beside the
    // rectangle alone: 100 pixels at 16 bits are 200 bytes a row.
    const size_t n = static_cast<size_t>(scene_.DrawnW) * bytes;
    for (int y = 0; y < scene_.DrawnH; ++y) {
      std::memcpy(dest_.Row(scene_.DrawnY + y) + scene_.DrawnX * bytes,
                  source_.Row(scene_.SourceY + y) + scene_.SourceX * bytes, n);
    }
  }
  uint32_t Result(int x, int y) const override { return dest_.Get(x, y); }

 private:
  BenchScene scene_;
  PixelBuffer source_, dest_;
};

// A destination pixel value of a 32- or 16-bit buffer as the check reads it.
uint32_t ResultOf(const PixelBuffer& b, int x, int y) {
  const uint32_t v = b.Get(x, y);
  // FillDest sets the top byte to 0xFF while a draw may leave something else there, so it is kept
  // out of the comparison.
  return b.PixelBytes() == 2 ? v : v & 0x00FFFFFFu;
}

void FillDest(PixelBuffer& b, int depth) {
  const BenchPixels before = DestPicture(depth, b.Width(), b.Height());
  for (int y = 0; y < b.Height(); ++y) {
    for (int x = 0; x < b.Width(); ++x) {
      const uint32_t c = (*before)[static_cast<size_t>(y) * b.Width() + x];
      b.Set(x, y, depth == 16 ? To565(c) : 0xFF000000u | c);
    }
  }
}

// ---- pixman ----

pixman_format_code_t PixmanDestFormat(int depth) {
  return depth == 16 ? PIXMAN_r5g6b5 : PIXMAN_x8r8g8b8;
}

class PixmanDraw : public BenchTarget {
 public:
  PixmanDraw(const PixmanSetup& p, const BenchScene& s)
      : setup_(p),
        scene_(s),
        source_(s.SourceW, s.SourceH, PIXMAN_FORMAT_BPP(p.Source) / 8, s.RowPad),
        dest_(s.Size.W, s.Size.H, PIXMAN_FORMAT_BPP(p.Dest) / 8, s.RowPad) {
    const bool narrow = PIXMAN_FORMAT_BPP(p.Source) == 16;
    const BenchPixels picture =
        SourcePicture(p.Picture, p.SourceDepth ? p.SourceDepth : s.Depth, s.SourceW, s.SourceH);
    for (int y = 0; y < s.SourceH; ++y) {
      for (int x = 0; x < s.SourceW; ++x) {
        const uint32_t c = (*picture)[static_cast<size_t>(y) * s.SourceW + x];
        uint32_t v;
        if (narrow) {
          v = To565(c);
        } else if (PIXMAN_FORMAT_A(p.Source) > 0) {
          // pixman's operators take colour already multiplied by alpha: half-transparent white,
          // 0x80FFFFFF, goes in as 0x80808080.
          v = Premultiplied(c);
        } else {
          v = c;
        }
        source_.Set(x, y, v);
      }
    }
    FillDest(dest_, s.Depth);
    src_ = pixman_image_create_bits(p.Source, s.SourceW, s.SourceH,
                                    reinterpret_cast<uint32_t*>(source_.Data()), source_.Pitch());
    dst_ = pixman_image_create_bits(p.Dest, s.Size.W, s.Size.H,
                                    reinterpret_cast<uint32_t*>(dest_.Data()), dest_.Pitch());
    if (p.Mask == PixmanSetup::AlphaMask) {
      // Multiplying by 257 widens 8 bits to 16 exactly: 0x80 becomes 0x8080 and 255 becomes 65535.
      const pixman_color_t c = {0, 0, 0, static_cast<uint16_t>(p.MaskAlpha * 257)};
      mask_ = pixman_image_create_solid_fill(&c);
    } else if (p.Mask == PixmanSetup::ComponentMask) {
      const pixman_color_t c = {static_cast<uint16_t>(((p.Tint >> 16) & 0xFF) * 257),
                                static_cast<uint16_t>(((p.Tint >> 8) & 0xFF) * 257),
                                static_cast<uint16_t>((p.Tint & 0xFF) * 257), 0xFFFF};
      mask_ = pixman_image_create_solid_fill(&c);
      // With this flag each mask channel scales its own colour channel. Without it just the mask's
      // alpha would count, which is full here, and the tint would do nothing.
      pixman_image_set_component_alpha(mask_, 1);
    }
    if (s.SourceW != s.Size.W || s.SourceH != s.Size.H) {
      pixman_transform_t t;
      // The transform maps destination to source, so the factor is source over destination: 320
      // columns shown on 640 give 0.5.
      pixman_transform_init_scale(&t, pixman_double_to_fixed(static_cast<double>(s.SourceW) / s.Size.W),
                                  pixman_double_to_fixed(static_cast<double>(s.SourceH) / s.Size.H));
      // At 2 to 1, destination column 2 has its centre at 2.5 * 2 = 5, and pixman takes the column
      // just below, 4; one back is 3. The move comes after the scale, so it counts in source
      // pixels.
      if (s.SourceW > s.Size.W) {
        // Our copy's shrink takes source columns 0, 1, 3, 5, ... (rows
        // alike); pixman takes 0, 2, 4, ... unless moved back a pixel, the
        // edge padded.
        pixman_transform_translate(&t, nullptr, pixman_int_to_fixed(-1), pixman_int_to_fixed(-1));
        // Column 0 lands on -1 after the move; padding makes that the edge pixel, where pixman
        // would otherwise give a transparent one.
        pixman_image_set_repeat(src_, PIXMAN_REPEAT_PAD);
      }
      pixman_image_set_transform(src_, &t);
      pixman_image_set_filter(src_, PIXMAN_FILTER_NEAREST, nullptr, 0);
    }
  }
  // The images go in the body, before the buffers they point into are destroyed as members. mask_
  // stays null when the setup has no mask.
  ~PixmanDraw() override {
    if (mask_) pixman_image_unref(mask_);
    pixman_image_unref(src_);
    pixman_image_unref(dst_);
  }
  void Draw() override {
    pixman_image_composite32(setup_.Op, src_, mask_, dst_, scene_.SourceX, scene_.SourceY, 0, 0,
                             scene_.DrawnX, scene_.DrawnY, scene_.DrawnW, scene_.DrawnH);
  }
  uint32_t Result(int x, int y) const override { return ResultOf(dest_, x, y); }

 protected:
  const BenchScene& Scene() const { return scene_; }
  pixman_image_t* Source() const { return src_; }
  pixman_image_t* Dest() const { return dst_; }

 private:
  PixmanSetup setup_;
  BenchScene scene_;
  PixelBuffer source_, dest_;
  pixman_image_t* src_ = nullptr;
  pixman_image_t* dst_ = nullptr;
  pixman_image_t* mask_ = nullptr;
};

// pixman's plain block copy between images of one depth: the same pixels
// as composite SRC, without the compositor's set-up per call.
class PixmanBltDraw : public BenchTarget {
 public:
  explicit PixmanBltDraw(const BenchScene& s)
      : scene_(s),
        source_(s.SourceW, s.SourceH, s.Depth / 8, s.RowPad),
        dest_(s.Size.W, s.Size.H, s.Depth / 8, s.RowPad) {
    const BenchPixels picture = SourcePicture(BenchPicture::Opaque, s.Depth, s.SourceW, s.SourceH);
    for (int y = 0; y < s.SourceH; ++y) {
      for (int x = 0; x < s.SourceW; ++x) {
        const uint32_t c = (*picture)[static_cast<size_t>(y) * s.SourceW + x];
        source_.Set(x, y, s.Depth == 16 ? To565(c) : c);
      }
    }
    FillDest(dest_, s.Depth);
  }
  void Draw() override {
    // pixman_blt counts strides in 32-bit words, not bytes: a pitch of 208 is passed as 52.
    pixman_blt(reinterpret_cast<uint32_t*>(source_.Data()), reinterpret_cast<uint32_t*>(dest_.Data()),
               source_.Pitch() / 4, dest_.Pitch() / 4, scene_.Depth, scene_.Depth, scene_.SourceX,
               scene_.SourceY, scene_.DrawnX, scene_.DrawnY, scene_.DrawnW, scene_.DrawnH);
  }
  uint32_t Result(int x, int y) const override { return ResultOf(dest_, x, y); }

 private:
  BenchScene scene_;
  PixelBuffer source_, dest_;
};

class PixmanFillDraw : public BenchTarget {
 public:
  // The pixel is written as it stands, so it has to be in the destination's format already.
  PixmanFillDraw(uint32_t pixel, const BenchScene& s)
      : pixel_(pixel), scene_(s), dest_(s.Size.W, s.Size.H, s.Depth / 8, s.RowPad) {
    FillDest(dest_, s.Depth);
  }
  void Draw() override {
    pixman_fill(reinterpret_cast<uint32_t*>(dest_.Data()), dest_.Pitch() / 4, scene_.Depth,
                scene_.DrawnX, scene_.DrawnY, scene_.DrawnW, scene_.DrawnH, pixel_);
  }
  uint32_t Result(int x, int y) const override { return ResultOf(dest_, x, y); }

 private:
  uint32_t pixel_;
  BenchScene scene_;
  PixelBuffer dest_;
};

class PixmanSolidDraw : public BenchTarget {
 public:
  PixmanSolidDraw(uint32_t colour, int alpha, const BenchScene& s)
      : scene_(s), dest_(s.Size.W, s.Size.H, s.Depth / 8, s.RowPad) {
    FillDest(dest_, s.Depth);
    dst_ = pixman_image_create_bits(PixmanDestFormat(s.Depth), s.Size.W, s.Size.H,
                                    reinterpret_cast<uint32_t*>(dest_.Data()), dest_.Pitch());
    // Premultiplied 16-bit channels.
    auto channel = [alpha](uint32_t c8) {
      // Widens to 16 bits, scales by alpha and rounds to nearest: 255 at alpha 128 gives 32896,
      // the same as the alpha channel's 128 * 257. The largest product, 65535 * 255, fits in 32
      // bits.
      return static_cast<uint16_t>((c8 * 257u * static_cast<uint32_t>(alpha) + 127) / 255);
    };
    const pixman_color_t c = {channel((colour >> 16) & 0xFF), channel((colour >> 8) & 0xFF),
                              channel(colour & 0xFF), static_cast<uint16_t>(alpha * 257)};
    solid_ = pixman_image_create_solid_fill(&c);
  }
  ~PixmanSolidDraw() override {
    pixman_image_unref(solid_);
    pixman_image_unref(dst_);
  }
  void Draw() override {
    pixman_image_composite32(PIXMAN_OP_OVER, solid_, nullptr, dst_, 0, 0, 0, 0, scene_.DrawnX,
                             scene_.DrawnY, scene_.DrawnW, scene_.DrawnH);
  }
  uint32_t Result(int x, int y) const override { return ResultOf(dest_, x, y); }

 private:
  BenchScene scene_;
  PixelBuffer dest_;
  pixman_image_t* dst_ = nullptr;
  pixman_image_t* solid_ = nullptr;
};

// Two triangles covering the screen, the source composited through them.
class PixmanTriangleDraw : public PixmanDraw {
 public:
  // The base class prepares the images, and its scaling transform stretches the source over the
  // whole screen. The source has the destination's format, without alpha, so OVER acts as a plain
  // copy.
  explicit PixmanTriangleDraw(const BenchScene& s)
      : PixmanDraw({PIXMAN_OP_OVER, PixmanDestFormat(s.Depth), PixmanDestFormat(s.Depth)}, s) {}
  void Draw() override {
    auto fx = [](int v) { return pixman_int_to_fixed(v); };
    const int w = Scene().Size.W, h = Scene().Size.H;
    const pixman_triangle_t tris[2] = {
        {{fx(0), fx(0)}, {fx(w), fx(0)}, {fx(0), fx(h)}},
        {{fx(w), fx(0)}, {fx(0), fx(h)}, {fx(w), fx(h)}},
    };
    // pixman draws the triangles into an 8-bit coverage mask first and composites the source
    // through it. They share the diagonal from top right to bottom left, and together cover the
    // screen.
    pixman_composite_triangles(PIXMAN_OP_OVER, Source(), Dest(), PIXMAN_a8, 0, 0, 0, 0, 2, tris);
  }
};

// ---- SDL2 ----

Uint32 SdlDestFormat(int depth) {
  return depth == 16 ? SDL_PIXELFORMAT_RGB565 : SDL_PIXELFORMAT_RGB888;
}

// A surface over a PixelBuffer of the scene's row padding.
class SdlImage {
 public:
  SdlImage(int w, int h, Uint32 format, int rowPad)
      : buffer_(w, h, SDL_BYTESPERPIXEL(format), rowPad) {
    surface_ = SDL_CreateRGBSurfaceWithFormatFrom(buffer_.Data(), w, h, SDL_BITSPERPIXEL(format),
                                                  buffer_.Pitch(), format);
  }
  ~SdlImage() { SDL_FreeSurface(surface_); }
  SdlImage(const SdlImage&) = delete;
  SdlImage& operator=(const SdlImage&) = delete;
  SDL_Surface* Surface() const { return surface_; }
  PixelBuffer& Buffer() { return buffer_; }
  const PixelBuffer& Buffer() const { return buffer_; }

 private:
  PixelBuffer buffer_;
  SDL_Surface* surface_;
};

// Each channel of 8-bit ARGB pixels cut to its top 4 bits and widened by
// repeating them.
void WidenFrom4444(PixelBuffer& b) {
  for (int y = 0; y < b.Height(); ++y) {
    for (int x = 0; x < b.Width(); ++x) {
      // The mask leaves the low half of each channel empty, so the shift cannot spill into its
      // neighbour: 0xAB becomes 0xA0, then 0xAA.
      const uint32_t high = b.Get(x, y) & 0xF0F0F0F0u;
      b.Set(x, y, high | (high >> 4));
    }
  }
}

void FillSdlSource(SdlImage& image, Uint32 format, BenchPicture picture, int depth) {
  PixelBuffer& b = image.Buffer();
  const BenchPixels pixels = SourcePicture(picture, depth, b.Width(), b.Height());
  for (int y = 0; y < b.Height(); ++y) {
    for (int x = 0; x < b.Width(); ++x) {
      const uint32_t c = (*pixels)[static_cast<size_t>(y) * b.Width() + x];
      // Byte 3 of a format without alpha is 0, as in our images: SDL's
      // colour key compares all 32 bits.
      b.Set(x, y, SDL_BYTESPERPIXEL(format) == 2 ? To565(c)
                  : SDL_ISPIXELFORMAT_ALPHA(format) ? c
                                                    : c & 0x00FFFFFFu);
    }
  }
}

class SdlBlitDraw : public BenchTarget {
 public:
  SdlBlitDraw(const SdlBlitSetup& p, const BenchScene& s)
      : scene_(s),
        source_(s.SourceW, s.SourceH, p.Source, s.RowPad),
        dest_(s.Size.W, s.Size.H, SdlDestFormat(s.Depth), s.RowPad) {
    FillSdlSource(source_, p.Source, p.Picture, p.SourceDepth ? p.SourceDepth : s.Depth);
    FillDest(dest_.Buffer(), s.Depth);
    SDL_Surface* src = source_.Surface();
    // Set for a plain copy too, as SDL turns blending on by itself for a surface with an alpha
    // channel.
    SDL_SetSurfaceBlendMode(src, p.Mode);
    if (p.AlphaMod >= 0) SDL_SetSurfaceAlphaMod(src, static_cast<Uint8>(p.AlphaMod));
    if (p.Key) {
      SDL_SetColorKey(src, SDL_TRUE, SDL_BYTESPERPIXEL(p.Source) == 2 ? BenchKey16 : BenchKey32);
    }
    if (p.ColourMod != 0xFFFFFF) {
      SDL_SetSurfaceColorMod(src, (p.ColourMod >> 16) & 0xFF, (p.ColourMod >> 8) & 0xFF,
                             p.ColourMod & 0xFF);
    }
    if (p.Rle) SDL_SetSurfaceRLE(src, 1);
    // SDL takes a width and height where the scene has edges: 10 to 110 becomes x 10, width 100.
    const SDL_Rect clip = {s.ClipL, s.ClipT, s.ClipR - s.ClipL, s.ClipB - s.ClipT};
    SDL_SetClipRect(dest_.Surface(), &clip);
    // Has to be set before the warm-up Draw below, which picks its path by it.
    scaled_ = s.SourceW != s.Size.W || s.SourceH != s.Size.H;
    // The first blit maps the pair of surfaces (and encodes the runs).
    Draw();
    // The warm-up drew over the background, so it is laid again for the real draws.
    FillDest(dest_.Buffer(), s.Depth);
  }
  void Draw() override {
    if (scaled_) {
      SDL_Rect to = {0, 0, scene_.Size.W, scene_.Size.H};
      SDL_BlitScaled(source_.Surface(), nullptr, dest_.Surface(), &to);
    } else {
      // SDL writes the clipped rectangle back into this one, so it is built afresh in each draw.
      // Its width and height are ignored.
      SDL_Rect at = {scene_.DrawX, scene_.DrawY, 0, 0};
      SDL_BlitSurface(source_.Surface(), nullptr, dest_.Surface(), &at);
    }
  }
  uint32_t Result(int x, int y) const override { return ResultOf(dest_.Buffer(), x, y); }

 private:
  BenchScene scene_;
  SdlImage source_, dest_;
  bool scaled_ = false;
};

class SdlFillDraw : public BenchTarget {
 public:
  SdlFillDraw(uint32_t pixel, const BenchScene& s)
      : pixel_(pixel), scene_(s), dest_(s.Size.W, s.Size.H, SdlDestFormat(s.Depth), s.RowPad) {
    FillDest(dest_.Buffer(), s.Depth);
  }
  void Draw() override {
    const SDL_Rect r = {scene_.DrawnX, scene_.DrawnY, scene_.DrawnW, scene_.DrawnH};
    SDL_FillRect(dest_.Surface(), &r, pixel_);
  }
  uint32_t Result(int x, int y) const override { return ResultOf(dest_.Buffer(), x, y); }

 private:
  uint32_t pixel_;
  BenchScene scene_;
  SdlImage dest_;
};

// Draws through SDL's software renderer instead of plain surface blits. Failure to make the
// renderer or the texture leaves ok_ false, and SdlRender then returns null.
class SdlRenderDraw : public BenchTarget {
 public:
  SdlRenderDraw(const SdlRenderSetup& p, const BenchScene& s)
      : setup_(p),
        scene_(s),
        source_(s.SourceW, s.SourceH,
                p.AlphaTexture ? Uint32{SDL_PIXELFORMAT_ARGB8888} : SdlDestFormat(s.Depth), s.RowPad),
        dest_(s.Size.W, s.Size.H, SdlDestFormat(s.Depth), s.RowPad) {
    if (p.AlphaTexture) {
      FillSdlSource(source_, SDL_PIXELFORMAT_ARGB8888, BenchPicture::Alpha, 32);
      // On a 16-bit screen the texture keeps 4 significant bits a channel, as many as RasterDraw's
      // 16-bit alpha texture, though it is stored in 32.
      if (s.Depth == 16) WidenFrom4444(source_.Buffer());
    } else {
      FillSdlSource(source_, SdlDestFormat(s.Depth), BenchPicture::Opaque, s.Depth);
    }
    FillDest(dest_.Buffer(), s.Depth);
    renderer_ = SDL_CreateSoftwareRenderer(dest_.Surface());
    if (!renderer_) return;
    if (p.What == SdlRenderSetup::FillRect) {
      SDL_SetRenderDrawBlendMode(renderer_, p.Mode);
      SDL_SetRenderDrawColor(renderer_, (p.Colour >> 16) & 0xFF, (p.Colour >> 8) & 0xFF,
                             p.Colour & 0xFF, static_cast<Uint8>(p.Alpha));
      ok_ = true;
      return;
    }
    texture_ = SDL_CreateTextureFromSurface(renderer_, source_.Surface());
    if (!texture_) return;
    SDL_SetTextureBlendMode(texture_, p.Mode);
    // Geometry carries the alpha in its vertex colours, so setting it here as well would apply it
    // twice.
    if (p.What == SdlRenderSetup::Copy) SDL_SetTextureAlphaMod(texture_, static_cast<Uint8>(p.Alpha));
    ok_ = true;
  }
  ~SdlRenderDraw() override {
    // The texture goes first: destroying a renderer destroys its textures too, which would leave
    // texture_ dangling.
    if (texture_) SDL_DestroyTexture(texture_);
    if (renderer_) SDL_DestroyRenderer(renderer_);
  }
  bool Ok() const { return ok_; }
  void Draw() override {
    const SDL_Rect whole = {scene_.DrawnX, scene_.DrawnY, scene_.DrawnW, scene_.DrawnH};
    switch (setup_.What) {
      case SdlRenderSetup::FillRect:
        SDL_RenderFillRect(renderer_, &whole);
        break;
      case SdlRenderSetup::Copy:
        SDL_RenderCopy(renderer_, texture_, nullptr, &whole);
        break;
      case SdlRenderSetup::Geometry: {
        const float w = static_cast<float>(scene_.Size.W), h = static_cast<float>(scene_.Size.H);
        const SDL_Color c = {255, 255, 255, static_cast<Uint8>(setup_.Alpha)};
        // Positions are in pixels and texture coordinates run from 0 to 1, so the whole texture
        // covers the whole screen whatever its size.
        const SDL_Vertex v[4] = {{{0, 0}, c, {0, 0}},
                                 {{w, 0}, c, {1, 0}},
                                 {{0, h}, c, {0, 1}},
                                 {{w, h}, c, {1, 1}}};
        // This order lets the renderer see the axis-aligned rectangle and
        // copy it; the general triangle walk is its slow path.
        const int indices[6] = {0, 1, 3, 0, 3, 2};
        SDL_RenderGeometry(renderer_, texture_, v, 4, indices, 6);
        break;
      }
    }
    // SDL queues render commands. Without the flush the timing would cover little but the queuing,
    // and Result could read old pixels.
    SDL_RenderFlush(renderer_);
  }
  uint32_t Result(int x, int y) const override { return ResultOf(dest_.Buffer(), x, y); }

 private:
  SdlRenderSetup setup_;
  BenchScene scene_;
  SdlImage source_, dest_;
  SDL_Renderer* renderer_ = nullptr;
  SDL_Texture* texture_ = nullptr;
  bool ok_ = false;
};

// The best time of one draw of `target`, from a few rounds of draws.
double BestDrawSeconds(BenchTarget& target, int rounds) {
  using Clock = std::chrono::steady_clock;
  // Above any real time, so the first round replaces it; with no rounds it is returned as it is.
  double best = 1e30;
  for (int r = 0; r < rounds; ++r) {
    int draws = 0;
    const Clock::time_point start = Clock::now();
    double elapsed = 0;
    // Small draws repeat until the clock's grain no longer matters.
    do {
      target.Draw();
      ++draws;
      elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    } while (elapsed < 1e-3);
    // A draw of 10 microseconds runs about 100 times to fill a millisecond and counts with its
    // mean; one slower than a millisecond runs once.
    best = std::min(best, elapsed / draws);
  }
  return best;
}

// A maker of Draw targets, each built from `args` and the scene.
template <class Draw, class... Args>
TargetMaker MakerOf(Args... args) {
  // Arguments are captured by copy, so the maker can be kept and called again. The scene is passed
  // last, so a Draw class has to take it as its last constructor parameter.
  return [=](const BenchScene& s) -> std::unique_ptr<BenchTarget> {
    return std::make_unique<Draw>(args..., s);
  };
}

}  // namespace

TargetMaker MemcpyTarget() { return MakerOf<MemcpyDraw>(); }
TargetMaker PixmanComposite(const PixmanSetup& setup) { return MakerOf<PixmanDraw>(setup); }
TargetMaker PixmanBlt() { return MakerOf<PixmanBltDraw>(); }
TargetMaker PixmanFill(uint32_t pixel) { return MakerOf<PixmanFillDraw>(pixel); }
TargetMaker PixmanSolidOver(uint32_t colour, int alpha) {
  return MakerOf<PixmanSolidDraw>(colour, alpha);
}
TargetMaker PixmanTriangles() { return MakerOf<PixmanTriangleDraw>(); }
TargetMaker SdlBlit(const SdlBlitSetup& setup) { return MakerOf<SdlBlitDraw>(setup); }
TargetMaker SdlFillRect(uint32_t pixel) { return MakerOf<SdlFillDraw>(pixel); }

TargetMaker SdlRender(const SdlRenderSetup& setup) {
  // MakerOf has no Ok() test, and this target can fail to build.
  return [setup](const BenchScene& s) -> std::unique_ptr<BenchTarget> {
    auto target = std::make_unique<SdlRenderDraw>(setup, s);
    if (!target->Ok()) return nullptr;
    return target;
  };
}

TargetMaker FasterOf(TargetMaker first, TargetMaker second) {
  return [first, second](const BenchScene& s) -> std::unique_ptr<BenchTarget> {
    std::unique_ptr<BenchTarget> a = first(s);
    std::unique_ptr<BenchTarget> b = second(s);
    // With one target missing the other wins untimed, and is remade; with both missing the result
    // is null.
    if (!a || !b) return a ? first(s) : b ? second(s) : nullptr;
    // Turn about, so both meet the machine in the same state.
    double ta = 1e30, tb = 1e30;
    for (int round = 0; round < 3; ++round) {
      // Three turns of two rounds each leave the best of six rounds for either target.
      ta = std::min(ta, BestDrawSeconds(*a, 2));
      tb = std::min(tb, BestDrawSeconds(*b, 2));
    }
    // Both are released before the winner is built, so their buffers are not held through the real
    // run. A tie goes to the first.
    a.reset();
    b.reset();
    // Made again: the timing drew over the destination.
    return ta <= tb ? first(s) : second(s);
  };
}
