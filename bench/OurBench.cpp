// Our renderer's operations on the benchmark's scenes.
#include <cstring>
#include <memory>

#include "bench/BenchOurs.h"
#include "display/DisplaySeams.h"
#include "render/BlitMEMIMG.h"
#include "render/ConvertColorBlt.h"
#include "render/FillBoxLine.h"
#include "render/MemImg.h"
#include "render/StretchBlit.h"
#include "render/TriangleSetup.h"

namespace {

int MemFormat(int depth) { return depth == 16 ? MEMIMGFormatRGB565 : MEMIMGFormatXRGB8888; }

// memcpy lets p be unaligned, and narrowing v to a uint16_t first keeps its low 16 bits whatever
// the byte order; a width other than 2 writes four bytes.
void Store(uint8_t* p, uint32_t v, int bytes) {
  if (bytes == 2) {
    const uint16_t h = static_cast<uint16_t>(v);
    std::memcpy(p, &h, 2);
  } else {
    std::memcpy(p, &v, 4);
  }
}

// A MEMIMG with the scene's row padding holding a picture.
class OurImage {
 public:
  OurImage(int w, int h, int depth, int rowPad, bool alpha, bool runTable) {
    std::memset(&image_, 0, sizeof(image_));
    // A 16-bit picture with alpha takes 4 bytes a pixel, the colour in the low half and the alpha
    // above it.
    const int bytes = depth == 16 && !alpha ? 2 : 4;
    // The row is rounded up to 16 bytes before the padding is added: 101 pixels of 2 bytes are
    // 202, which becomes 208 + rowPad.
    const int pitch = ((w * bytes + 15) & ~15) + rowPad;
    const uint32_t key = depth == 16 ? BenchKey16 : BenchKey32;
    pixels_ = static_cast<uint8_t*>(TakeImageMemory(static_cast<size_t>(pitch) * h));
    image_.Pixels = pixels_;  // the caller's pixels
    // Anything but 0 leaves ok_ false, and OurDrawTarget checks that before it touches a pixel.
    ok_ = SetupMEMIMG(&image_, w, h, pitch, key, MemFormat(depth), 0, alpha ? 1 : 0,
                      runTable ? 1 : 0) == 0;
  }
  // FreeMEMIMG runs while the pixel block still exists; the block was taken by this class, which
  // gives it back itself.
  ~OurImage() {
    FreeMEMIMG(&image_);
    GiveImageMemory(pixels_);
  }
  // A copy would give the same pixel block back twice.
  OurImage(const OurImage&) = delete;
  OurImage& operator=(const OurImage&) = delete;
  bool Ok() const { return ok_; }
  MEMIMG* Get() { return &image_; }
  const MEMIMG* Get() const { return &image_; }
  // Format is null from the constructor's memset until SetupMEMIMG has run, so this needs an image
  // that is Ok(). x and y are not range-checked.
  uint8_t* At(int x, int y) {
    return image_.Pixels + static_cast<ptrdiff_t>(y) * image_.Pitch +
           static_cast<ptrdiff_t>(x) * image_.Format->PixelByte;
  }
  const uint8_t* At(int x, int y) const {
    return image_.Pixels + static_cast<ptrdiff_t>(y) * image_.Pitch +
           static_cast<ptrdiff_t>(x) * image_.Format->PixelByte;
  }

 private:
  MEMIMG image_;
  uint8_t* pixels_;
  bool ok_ = false;
};

// Both pictures are stored once, in the constructor; Draw repeats one operation without restoring
// the destination, so blended draws build on each other.
class OurDrawTarget : public BenchTarget {
 public:
  OurDrawTarget(const OurDrawSpec& spec, const BenchScene& scene)
      : spec_(spec),
        scene_(scene),
        source_(scene.SourceW, scene.SourceH,
                spec.SourceDepth ? spec.SourceDepth : scene.Depth, scene.RowPad,
                spec.Picture == BenchPicture::Alpha, spec.RunTable),
        dest_(scene.Size.W, scene.Size.H, scene.Depth, scene.RowPad, false, false) {
    if (!source_.Ok() || !dest_.Ok()) return;
    const int sourceDepth = spec.SourceDepth ? spec.SourceDepth : scene.Depth;
    const bool alpha = spec.Picture == BenchPicture::Alpha;
    const BenchPixels picture = SourcePicture(spec.Picture, sourceDepth, scene.SourceW, scene.SourceH);
    const BenchPixels before = DestPicture(scene.Depth, scene.Size.W, scene.Size.H);
    for (int y = 0; y < scene.SourceH; ++y) {
      for (int x = 0; x < scene.SourceW; ++x) {
        const uint32_t c = (*picture)[static_cast<size_t>(y) * scene.SourceW + x];
        uint32_t v;
        if (sourceDepth == 16) {
          // Alpha 0x80 with white is stored as 0x0080FFFF.
          v = To565(c) | (alpha ? (c >> 24) << 16 : 0u);
        } else {
          v = alpha ? c : c & 0x00FFFFFFu;
        }
        Store(source_.At(x, y), v, source_.Get()->Format->PixelByte);
      }
    }
    for (int y = 0; y < scene.Size.H; ++y) {
      for (int x = 0; x < scene.Size.W; ++x) {
        const uint32_t c = (*before)[static_cast<size_t>(y) * scene.Size.W + x];
        const uint32_t v = scene.Depth == 16 ? To565(c) : c;
        Store(dest_.At(x, y), v, scene.Depth / 8);
      }
    }
    // The table comes after the pixel loop: built earlier, it would describe memory without the
    // picture.
    if (spec.RunTable && source_.Get()->RunTable) BuildMEMIMGRunTable(source_.Get());
    ok_ = true;
  }

  bool Ok() const { return ok_; }

  void Draw() override {
    // DrawState is shared, so each draw sets it again; another target may have drawn since and
    // left its own settings.
    DrawState.DrawBlendMode = spec_.Mode;
    DrawState.DrawBlendParam = spec_.Param;
    DrawState.DrawBright = spec_.Bright;
    DrawState.DrawArea = RECT{scene_.ClipL, scene_.ClipT, scene_.ClipR, scene_.ClipB};
    MEMIMG* src = source_.Get();
    MEMIMG* dst = dest_.Get();
    switch (spec_.What) {
      case OurDrawSpec::Blit:
        BlitMEMIMG(dst, src, scene_.DrawX, scene_.DrawY, spec_.TransFlag, nullptr);
        break;
      case OurDrawSpec::Stretch: {
        const RECT r = {0, 0, scene_.Size.W, scene_.Size.H};
        StretchBlitMEMIMG(dst, src, &r, spec_.TransFlag, nullptr);
        break;
      }
      case OurDrawSpec::Fill: {
        const RECT r = {scene_.DrawnX, scene_.DrawnY, scene_.DrawnX + scene_.DrawnW,
                        scene_.DrawnY + scene_.DrawnH};
        BlendFillRectMEMIMG(dst, &r, spec_.FillColour);
        break;
      }
      case OurDrawSpec::Triangles: {
        // The four-corner draw: corners 1-2-3, then 2-3-4.
        const int w = scene_.Size.W, h = scene_.Size.H, tw = scene_.SourceW, th = scene_.SourceH;
        // A corner is x, y on the screen, then its place in the source, counted in source pixels
        // and not from 0 to 1.
        const TriangleVertex corners[4] = {{0, 0, 0, 0}, {w, 0, tw, 0}, {0, h, 0, th}, {w, h, tw, th}};
        RasterizeQuadMEMIMG(dst, src, corners, spec_.TransFlag, nullptr, 0);
        break;
      }
      case OurDrawSpec::Convert: {
        // This rectangle is in source coordinates; DrawnX and DrawnY say where its top left corner
        // lands.
        const RECT r = {scene_.SourceX, scene_.SourceY, scene_.SourceX + scene_.DrawnW,
                        scene_.SourceY + scene_.DrawnH};
        ConvertColorBlt(dst->Pixels, dst->Pitch, dst->Format, src->Pixels, src->Pitch,
                        src->Format, nullptr, 0, nullptr, scene_.DrawnX, scene_.DrawnY, &r, 0, 0,
                        0, 0, 0, 0, 0);
        break;
      }
    }
  }

  // The top byte of a 32-bit pixel is dropped, as it holds no colour and targets fill it
  // differently.
  uint32_t Result(int x, int y) const override {
    const uint8_t* p = dest_.At(x, y);
    if (scene_.Depth == 16) {
      uint16_t v;
      std::memcpy(&v, p, 2);
      return v;
    }
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v & 0x00FFFFFFu;
  }

 private:
  OurDrawSpec spec_;
  BenchScene scene_;
  OurImage source_;
  OurImage dest_;
  bool ok_ = false;
};

}  // namespace

// The maker keeps its own copy of spec, so it can outlive the caller's. A null target means that
// an image could not be set up.
TargetMaker OurTarget(const OurDrawSpec& spec) {
  return [spec](const BenchScene& scene) -> std::unique_ptr<BenchTarget> {
    auto target = std::make_unique<OurDrawTarget>(spec, scene);
    if (!target->Ok()) return nullptr;
    return target;
  };
}
