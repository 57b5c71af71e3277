// MEMIMG set-up and release, sub-views, loading decoded images, copies and
// value fills.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

#include "display/DisplaySeams.h"
#include "render/ColorValues.h"
#include "render/MemImg.h"

namespace {

// The record is zeroed because SetupMEMIMG refuses one that carries its mark and takes non-null
// Pixels as the caller's own. The destructor may follow an explicit FreeMEMIMG, which leaves
// Pixels null and the mark 0.
struct ImageRecord {
  MEMIMG m;
  ImageRecord() { std::memset(&m, 0, sizeof m); }
  ~ImageRecord() { FreeMEMIMG(&m); }
};

// Rows are found through Pitch, since they may be padded, and memcpy reads the pixel free of
// alignment and aliasing rules. Nothing checks x and y against the image.
uint32_t Pixel32(const MEMIMG& m, int x, int y) {
  uint32_t v;
  std::memcpy(&v, m.Pixels + y * m.Pitch + x * 4, 4);
  return v;
}
uint32_t Pixel16(const MEMIMG& m, int x, int y) {
  uint16_t v;
  std::memcpy(&v, m.Pixels + y * m.Pitch + x * 2, 2);
  return v;
}

// A decoded image of its own, as the decoders hand them over.
struct Decoded {
  // g.Pixels points into bytes, so bytes must keep its buffer after the constructor; a copied
  // Decoded would still point at the first one's.
  GraphImage g;
  std::vector<uint8_t> bytes;
  Decoded(int depth, int width, int height) {
    std::memset(&g, 0, sizeof g);
    if (depth == 8) {
      MakePaletteColorFormat(&g.Format);
    } else if (depth == 24) {
      MakeRGB24ColorFormat(&g.Format);
    } else if (depth == 16) {
      MakeColorFormatUnlocked(&g.Format, 16, 0xF800, 0x7E0, 0x1F, 0);
    } else {
      MakeColorFormatUnlocked(&g.Format, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);
    }
    g.Width = width;
    g.Height = height;
    // Three spare bytes a row keep the pitch from equalling the row's size: 3 pixels of 3 bytes
    // get 12, not 9, so code that steps by width goes wrong from row 1 on.
    g.Pitch = width * g.Format.PixelByte + 3;
    bytes.assign(static_cast<size_t>(g.Pitch) * height, 0);
    g.Pixels = bytes.data();
  }
  void Set(int x, int y, uint32_t v) {
    // Stores the low PixelByte bytes of v, lowest first on a little-endian machine, so 0x102030 at
    // 24 bits becomes 30 20 10.
    std::memcpy(bytes.data() + y * g.Pitch + x * g.Format.PixelByte, &v, g.Format.PixelByte);
  }
};

struct PitchCase {
  int width, format, palette, alpha;
  int pitch, shift, bytes;
};

TEST(MemImgSetup, AutomaticPitchAndPitchShift) {
  // The automatic pitch, asked for with -1, is a multiple of 16 in these cases. A power of two
  // alone does not earn a shift: 4 pixels of 2 bytes are 8 bytes, padded to 16, and give -1, while
  // 3 pixels of 4 bytes are 12, also padded to 16, and give 4.
  const PitchCase cases[] = {
      {640, MEMIMGFormatRGB565, 0, 0, 1280, -1, 2},
      {256, MEMIMGFormatXRGB8888, 0, 0, 1024, 10, 4},
      {3, MEMIMGFormatXRGB8888, 0, 0, 16, 4, 4},
      {4, MEMIMGFormatRGB565, 0, 0, 16, -1, 2},
      {5, MEMIMGFormatRGB565, 0, 1, 32, 5, 4},   // RGB565 with alpha: 4 bytes
      {17, MEMIMGFormatXRGB8888, 1, 1, 32, 5, 1},  // palette: 1 byte, alpha dropped
      {1, MEMIMGFormatChannel8, 1, 1, 16, -1, 1},
      {8, MEMIMGFormatChannel16, 0, 0, 16, 4, 2},
  };
  for (const PitchCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.width << " " << c.format);
    ImageRecord r;
    ASSERT_EQ(SetupMEMIMG(&r.m, c.width, 2, -1, 0x1234, c.format, c.palette, c.alpha, 0), 0);
    EXPECT_EQ(r.m.Mark, MEMIMGMark);
    EXPECT_EQ(r.m.Pitch, c.pitch);
    EXPECT_EQ(r.m.PitchShift, c.shift);
    EXPECT_EQ(r.m.Format->PixelByte, c.bytes);
    EXPECT_EQ(r.m.TransColor, 0x1234u);
    EXPECT_EQ(r.m.UserPixelFlag, 0);
    EXPECT_NE(r.m.Pixels, nullptr);
    // Palette points into the record itself, for images without a palette too, so a MEMIMG copied
    // byte by byte would go on using the first record's palette.
    EXPECT_EQ(r.m.Palette, &r.m.PaletteBuffer);
  }
  ImageRecord a;
  SetupMEMIMG(&a.m, 4, 4, -1, 0, MEMIMGFormatRGB565, 0, 1, 0);
  EXPECT_EQ(a.m.Format->NM, 0xFF000000u);
  ImageRecord p;
  SetupMEMIMG(&p.m, 4, 4, -1, 0, MEMIMGFormatRGB565, 1, 1, 0);
  EXPECT_EQ(p.m.UseAlphaFlag, 0);
  ImageRecord given;
  SetupMEMIMG(&given.m, 4, 4, 64, 0, MEMIMGFormatRGB565, 0, 0, 0);
  // A pitch handed over is kept although the row needs just 8 bytes, and 64, being 2^6, gives
  // shift 6.
  EXPECT_EQ(given.m.Pitch, 64);
  EXPECT_EQ(given.m.PitchShift, 6);
}

TEST(MemImgSetup, ExtrasAndCallerPixels) {
  ImageRecord r;
  // The last argument asks for the derived buffers: the run table and, for an alpha image, the
  // premultiplied copy. Channel8 below gets no run table even when it is set.
  ASSERT_EQ(SetupMEMIMG(&r.m, 10, 3, -1, 0, MEMIMGFormatXRGB8888, 0, 1, 1), 0);
  EXPECT_NE(r.m.PremulPixels, nullptr);
  EXPECT_NE(r.m.RunTable, nullptr);
  ImageRecord plain;  // no alpha: a run table but no premultiplied copy
  ASSERT_EQ(SetupMEMIMG(&plain.m, 10, 3, -1, 0, MEMIMGFormatChannel16, 0, 0, 1), 0);
  EXPECT_EQ(plain.m.PremulPixels, nullptr);
  EXPECT_NE(plain.m.RunTable, nullptr);
  ImageRecord c8;
  ASSERT_EQ(SetupMEMIMG(&c8.m, 10, 3, -1, 0, MEMIMGFormatChannel8, 0, 0, 1), 0);
  EXPECT_EQ(c8.m.RunTable, nullptr);

  std::vector<uint8_t> own(4 * 64);
  ImageRecord user;
  // Pixels has to be set before setup, which then adopts the buffer instead of allocating one and
  // raises UserPixelFlag so that release leaves it alone.
  user.m.Pixels = own.data();
  ASSERT_EQ(SetupMEMIMG(&user.m, 8, 4, 64, 0, MEMIMGFormatRGB565, 0, 0, 0), 0);
  EXPECT_EQ(user.m.UserPixelFlag, 1);
  EXPECT_EQ(user.m.Pixels, own.data());
  FreeMEMIMG(&user.m);  // the caller's pixels are not freed
  EXPECT_EQ(user.m.Pixels, nullptr);
  EXPECT_EQ(user.m.Mark, 0u);
  EXPECT_EQ(HasMEMIMGPixels(&user.m), 0);
}

TEST(MemImgSetup, RefusesRecordsAlreadySetUpAndBadSizes) {
  ImageRecord r;
  ASSERT_EQ(SetupMEMIMG(&r.m, 4, 4, -1, 0, MEMIMGFormatRGB565, 0, 0, 0), 0);
  uint8_t* pixels = r.m.Pixels;
  EXPECT_EQ(SetupMEMIMG(&r.m, 8, 8, -1, 0, MEMIMGFormatXRGB8888, 0, 0, 0), -1);
  EXPECT_EQ(r.m.Pixels, pixels);
  EXPECT_EQ(r.m.Width, 4);

  struct Bad {
    int width, height, pitch;
  };
  // The first four break the side limit of 32767. The last two keep to it but need too many bytes:
  // 65540 * 32767 is 2147549180, just above INT_MAX, and an automatic pitch of 131072 over 32767
  // rows is about twice that.
  const Bad bad[] = {{-1, 4, -1}, {4, -1, -1}, {32768, 1, -1}, {1, 32768, -1},
                     {4, 32767, 65540}, {32767, 32767, -1}};
  for (const Bad& b : bad) {
    ImageRecord x;
    EXPECT_EQ(SetupMEMIMG(&x.m, b.width, b.height, b.pitch, 0, MEMIMGFormatXRGB8888, 0, 0, 1),
              -1)
        << b.width << "x" << b.height;
    EXPECT_NE(x.m.Mark, MEMIMGMark);
    EXPECT_EQ(x.m.Pixels, nullptr);
    EXPECT_EQ(x.m.RunTable, nullptr);
  }
  ImageRecord edge;  // the largest side is allowed
  EXPECT_EQ(SetupMEMIMG(&edge.m, 32767, 1, -1, 0, MEMIMGFormatRGB565, 0, 0, 0), 0);
  ImageRecord unknown;
  EXPECT_EQ(SetupMEMIMG(&unknown.m, 4, 4, -1, 0, 4, 0, 0, 0), -1);
}

TEST(MemImgSetup, ScreenAndZBufferImages) {
  // The screen state is global, so its old value is kept for the end of the test.
  // SetupScreenFormatMEMIMG goes by ScreenImageBits at the time of the call: 16 gives RGB565, 32
  // gives XRGB8888.
  DirectDrawScreenStateRecord saved = DirectDrawScreenState;
  ImageRecord s16, s32, z;
  DirectDrawScreenState.ScreenImageBits = 16;
  ASSERT_EQ(SetupScreenFormatMEMIMG(&s16.m, 8, 8, -1), 0);
  EXPECT_EQ(s16.m.ImageFormat, MEMIMGFormatRGB565);
  DirectDrawScreenState.ScreenImageBits = 32;
  ASSERT_EQ(SetupScreenFormatMEMIMG(&s32.m, 8, 8, -1), 0);
  EXPECT_EQ(s32.m.ImageFormat, MEMIMGFormatXRGB8888);
  ASSERT_EQ(SetupZBufferMEMIMG(&z.m, 8, 8), 0);
  EXPECT_EQ(z.m.ImageFormat, MEMIMGFormatChannel16);
  EXPECT_EQ(z.m.Format->PixelByte, 2);
  DirectDrawScreenState = saved;
}

TEST(MemImgViews, SubviewSharesPixelsAndPalette) {
  ImageRecord parent;
  ASSERT_EQ(SetupMEMIMG(&parent.m, 16, 8, -1, 7, MEMIMGFormatXRGB8888, 1, 0, 1), 0);
  parent.m.PaletteColorNum = 9;
  // The view is a plain MEMIMG without ImageRecord's release: its pixels belong to the parent, yet
  // its UserPixelFlag stays 0, so that flag does not mark them as borrowed.
  MEMIMG view;
  std::memset(&view, 0, sizeof view);
  EXPECT_EQ(SetupSubviewMEMIMG(&view, &parent.m, 3, 2, 5, 4), &view);
  // A palette image has one byte per pixel even in this format, so column 3 lies 3 bytes into the
  // row.
  EXPECT_EQ(view.Pixels, parent.m.Pixels + 2 * parent.m.Pitch + 3);
  EXPECT_EQ(view.Width, 5);
  EXPECT_EQ(view.Pitch, parent.m.Pitch);
  EXPECT_EQ(view.TransColor, 7u);
  EXPECT_EQ(view.PaletteColorNum, 9);
  EXPECT_EQ(view.RunTable, nullptr);
  EXPECT_EQ(view.UserPixelFlag, 0);
  // This write comes after the view was made and is still seen through it, so the palette is
  // shared by pointer. PaletteColorNum is a copy, which is why the parent's was set first.
  parent.m.PaletteBuffer.Xrgb8888[4] = 0x00ABCDEF;
  EXPECT_EQ(static_cast<const uint32_t*>(view.Palette)[4], 0x00ABCDEFu);
}

TEST(MemImgLoad, PaletteImageGetsItsIndicesAndConvertedPalette) {
  Decoded d(8, 3, 2);
  d.Set(0, 0, 5);
  d.Set(1, 0, 200);
  d.Set(2, 1, 7);
  d.g.Format.Palette[200] = 0x00FF8040;
  for (int format : {MEMIMGFormatRGB565, MEMIMGFormatXRGB8888}) {
    ImageRecord r;
    ASSERT_EQ(SetupMEMIMG(&r.m, 3, 2, -1, 0, format, 1, 0, 1), 0);
    EXPECT_GE(LoadGraphImageIntoMEMIMG(&d.g, nullptr, &r.m, 0, 0, 3, 2, 0, 0), 0);
    // One past 200, which is both the highest pixel value and the last palette entry filled here;
    // it is not a count of the different indices in use.
    EXPECT_EQ(r.m.PaletteColorNum, 201);
    EXPECT_EQ(r.m.Pixels[1], 200);
    if (format == MEMIMGFormatRGB565) {
      // 0xFF, 0x80 and 0x40 lose their low 3, 2 and 3 bits and become 31, 32 and 8.
      EXPECT_EQ(r.m.PaletteBuffer.Rgb565[200], (31u << 11) | (0x20u << 5) | 8u);
    } else {
      EXPECT_EQ(r.m.PaletteBuffer.Xrgb8888[200], 0x00FF8040u);
    }
    EXPECT_EQ(r.m.RunTableValidFlag, 1);
  }
  // A palette image cannot be loaded from a colour image: the failure passes on.
  Decoded colour(24, 3, 2);
  ImageRecord p;
  SetupMEMIMG(&p.m, 3, 2, -1, 0, MEMIMGFormatRGB565, 1, 0, 1);
  p.m.PaletteBuffer.Rgb565[0] = 0x1234;
  EXPECT_LT(LoadGraphImageIntoMEMIMG(&colour.g, nullptr, &p.m, 0, 0, 3, 2, 0, 0), 0);
  EXPECT_EQ(p.m.PaletteBuffer.Rgb565[0], 0x1234);
}

TEST(MemImgLoad, RunTableCodes) {
  // 70 key pixels then 3 others: 0x3F 0x05 0x42 0xC0.
  Decoded d(24, 73, 1);
  for (int x = 70; x < 73; ++x) d.Set(x, 0, 0x102030);
  ImageRecord r;
  const uint32_t key = 0;  // black, as a raw RGB565 value
  ASSERT_EQ(SetupMEMIMG(&r.m, 73, 1, -1, key, MEMIMGFormatRGB565, 0, 0, 1), 0);
  LoadGraphImageIntoMEMIMG(&d.g, nullptr, &r.m, 0, 0, 73, 1, 0, 0);
  ASSERT_EQ(r.m.RunTableValidFlag, 1);
  // A code's top two bits give the kind and its low six the length minus one, so a single code
  // covers at most 64 pixels: 70 key pixels split into 64 (0x3F) and 6 (0x05), the 3 drawn ones
  // are 0x42, and 0xC0 ends the row.
  const uint8_t want[] = {0x3F, 0x05, 0x42, 0xC0};
  EXPECT_EQ(std::memcmp(r.m.RunTable, want, sizeof want), 0);

  // Alphas 0, 0, 128, 255, 255: 0x01 0x80 0x41 0xC0; then the next row.
  Decoded a(32, 5, 2);
  const uint32_t alphas[5] = {0, 0, 128, 255, 255};
  for (int x = 0; x < 5; ++x) a.Set(x, 0, (alphas[x] << 24) | 0x123456);
  for (int x = 0; x < 5; ++x) a.Set(x, 1, 0xFF000000u);
  for (int format : {MEMIMGFormatRGB565, MEMIMGFormatXRGB8888}) {
    ImageRecord ra;
    ASSERT_EQ(SetupMEMIMG(&ra.m, 5, 2, -1, 0, format, 0, 1, 1), 0);
    LoadGraphImageIntoMEMIMG(&a.g, nullptr, &ra.m, 0, 0, 5, 2, 0, 0);
    // Kind 0x80 marks partly transparent pixels. The second row's codes follow the first row's
    // 0xC0 without padding, its 5 opaque pixels being 0x44, and both formats must yield the same
    // bytes.
    const uint8_t wantAlpha[] = {0x01, 0x80, 0x41, 0xC0, 0x44, 0xC0};
    EXPECT_EQ(std::memcmp(ra.m.RunTable, wantAlpha, sizeof wantAlpha), 0) << format;
  }
}

TEST(MemImgLoad, PremultipliedCopyOfAWholeAlphaImage) {
  Decoded a(32, 2, 1);
  a.Set(0, 0, 0x80FF8040);
  a.Set(1, 0, 0xFFFFFFFF);
  ImageRecord x;
  ASSERT_EQ(SetupMEMIMG(&x.m, 2, 1, -1, 0, MEMIMGFormatXRGB8888, 0, 1, 1), 0);
  LoadGraphImageIntoMEMIMG(&a.g, nullptr, &x.m, 0, 0, 2, 1, 0, 0);
  EXPECT_EQ(x.m.PremulValidFlag, 1);
  uint32_t v;
  std::memcpy(&v, x.m.PremulPixels, 4);
  // Each colour channel is multiplied by alpha and shifted down by 8: 0xFF * 0x80 gives 0x7F, 0x80
  // gives 0x40 and 0x40 gives 0x20. The alpha byte itself is kept.
  EXPECT_EQ(v, 0x807F4020u);
  ImageRecord r;
  ASSERT_EQ(SetupMEMIMG(&r.m, 2, 1, -1, 0, MEMIMGFormatRGB565, 0, 1, 1), 0);
  LoadGraphImageIntoMEMIMG(&a.g, nullptr, &r.m, 0, 0, 2, 1, 0, 0);
  EXPECT_EQ(Pixel32(r.m, 0, 0) & 0xFFFFFFu, 0x80FC08u);  // alpha in byte 2
  std::memcpy(&v, r.m.PremulPixels, 4);
  const uint32_t p = 0xFC08;
  // Each field is scaled in place and masked again, so that its fraction bits do not spill into
  // the field below: red 0xF800 becomes 0x7C00, then 0x7800. With green 0x200 and blue 4 the
  // result is 0x7A04.
  uint32_t want = ((((p & 0xF800) * 0x80) >> 8) & 0xF800) |
                  ((((p & 0x7E0) * 0x80) >> 8) & 0x7E0) | ((((p & 0x1F) * 0x80) >> 8) & 0x1F);
  EXPECT_EQ(v, want | 0x800000u);
}

TEST(MemImgLoad, PartialLoadsLeaveTheDerivedBuffersInvalid) {
  Decoded a(32, 4, 4);
  ImageRecord r;
  ASSERT_EQ(SetupMEMIMG(&r.m, 4, 4, -1, 0, MEMIMGFormatXRGB8888, 0, 1, 1), 0);
  LoadGraphImageIntoMEMIMG(&a.g, nullptr, &r.m, 0, 0, 4, 4, 0, 0);
  EXPECT_EQ(r.m.RunTableValidFlag, 1);
  // Replacing three of the four rows drops both flags, because the run codes and the premultiplied
  // copy still describe the earlier whole image.
  LoadGraphImageIntoMEMIMG(&a.g, nullptr, &r.m, 0, 0, 4, 3, 0, 0);
  EXPECT_EQ(r.m.RunTableValidFlag, 0);
  EXPECT_EQ(r.m.PremulValidFlag, 0);
}

TEST(MemImgLoad, KeyedXrgbImagesKeepTheirKeyFromASixteenBitSource) {
  // A 16-bit image loaded into a 32-bit image takes the fast converter, which
  // leaves byte 3 at 0; the image's key carries NM, so the load sets it.
  Decoded d(16, 3, 1);
  d.Set(0, 0, 0xF81F);  // magenta
  d.Set(1, 0, 0x07E0);
  d.Set(2, 0, 0xF81F);
  const ColorFormat* f = LookupMEMIMGColorFormat(MEMIMGFormatXRGB8888, 0, 0);
  // Five-bit channels widen by shifting alone, 31 to 0xF8, so the key is built from 0xF8; made
  // from 0xFF it would match no converted pixel.
  const uint32_t key = MakeFormatColor(f, 0xF8, 0, 0xF8, 255);
  ASSERT_EQ(key, 0xFFF800F8u);
  ImageRecord r;
  ASSERT_EQ(SetupMEMIMG(&r.m, 3, 1, -1, key, MEMIMGFormatXRGB8888, 0, 0, 1), 0);
  LoadGraphImageIntoMEMIMG(&d.g, nullptr, &r.m, 0, 0, 3, 1, 0, 0);
  EXPECT_EQ(Pixel32(r.m, 0, 0), key);
  EXPECT_EQ(Pixel32(r.m, 1, 0), 0xFF00FC00u);
  const uint8_t want[] = {0x00, 0x40, 0x00, 0xC0};
  EXPECT_EQ(std::memcmp(r.m.RunTable, want, sizeof want), 0);
}

TEST(MemImgLoad, KeyToAlphaIgnoresTheKeysTopByte) {
  Decoded d(24, 2, 1);
  d.Set(0, 0, 0xFF00FF);
  d.Set(1, 0, 0x00FF00);
  const ColorFormat* f = LookupMEMIMGColorFormat(MEMIMGFormatXRGB8888, 1, 0);
  ImageRecord r;
  // The source has no alpha of its own, so the key decides it: a matching pixel gets alpha 0 but
  // keeps its colour, and the other one gets 255.
  ASSERT_EQ(SetupMEMIMG(&r.m, 2, 1, -1, MakeFormatColor(f, 255, 0, 255, 255),
                        MEMIMGFormatXRGB8888, 0, 1, 1),
            0);
  LoadGraphImageIntoMEMIMG(&d.g, nullptr, &r.m, 0, 0, 2, 1, 0, 0);
  EXPECT_EQ(Pixel32(r.m, 0, 0), 0x00FF00FFu);  // the key: alpha 0
  EXPECT_EQ(Pixel32(r.m, 1, 0), 0xFF00FF00u);
}

TEST(MemImgLoad, SingleChannelImagesTakeTheRed) {
  Decoded d(24, 2, 1);
  d.Set(0, 0, 0x9A0000);
  // Green and blue are at 0xFF so that mixing either of them in would show against the expected
  // 0x01.
  d.Set(1, 0, 0x01FFFF);
  ImageRecord c8, c16;
  SetupMEMIMG(&c8.m, 2, 1, -1, 0, MEMIMGFormatChannel8, 0, 0, 0);
  SetupMEMIMG(&c16.m, 2, 1, -1, 0, MEMIMGFormatChannel16, 0, 0, 0);
  LoadGraphImageIntoMEMIMG(&d.g, nullptr, &c8.m, 0, 0, 2, 1, 0, 0);
  LoadGraphImageIntoMEMIMG(&d.g, nullptr, &c16.m, 0, 0, 2, 1, 0, 0);
  EXPECT_EQ(c8.m.Pixels[0], 0x9A);
  EXPECT_EQ(c8.m.Pixels[1], 0x01);
  EXPECT_EQ(Pixel16(c16.m, 0, 0), 0x9A9Au);
}

TEST(MemImgCopies, RectangleCopyAndCopyToGraphImage) {
  ImageRecord a, b;
  SetupMEMIMG(&a.m, 4, 2, -1, 0, MEMIMGFormatRGB565, 0, 0, 0);
  SetupMEMIMG(&b.m, 4, 2, -1, 0, MEMIMGFormatXRGB8888, 0, 0, 0);
  FillMEMIMGValue(&a.m, nullptr, 0xFFFF);
  FillMEMIMGValue(&b.m, nullptr, 0);
  // Right and bottom are exclusive: the rectangle covers pixels 1 and 2 of row 0, which land at
  // (2, 1) and (3, 1), so (1, 1) must stay 0.
  RECT part = {1, 0, 3, 1};
  EXPECT_EQ(CopyMEMIMGRect(&b.m, &a.m, &part, 2, 1), 0);
  EXPECT_EQ(Pixel32(b.m, 2, 1), 0x00F8FCF8u);
  EXPECT_EQ(Pixel32(b.m, 1, 1), 0u);
  EXPECT_EQ(CopyMEMIMGRect(&b.m, &a.m, nullptr, 0, 0), 0);
  EXPECT_EQ(Pixel32(b.m, 3, 1), 0x00F8FCF8u);

  Decoded g(24, 4, 2);
  for (int x = 0; x < 4; ++x) g.Set(x, 0, 0x777777);
  a.m.Pixels[2] = 0x34;  // pixel (1, 0) becomes 0x1234
  a.m.Pixels[3] = 0x12;
  // The 3 by 1 block from (0, 0) lands at (1, 0), with 0xFFFF as the key. Of its pixels just (1,
  // 0) differs from the key, and it arrives at x = 2, which is bytes 6 to 8.
  CopyMEMIMGToGraphImage(&g.g, &a.m, 0, 0, 3, 1, 1, 0, 0xFFFF, 1);
  uint32_t v = 0;
  std::memcpy(&v, g.bytes.data() + 3, 3);
  EXPECT_EQ(v, 0x777777u);  // key pixel left out
  std::memcpy(&v, g.bytes.data() + 6, 3);
  EXPECT_NE(v, 0x777777u);
  // Palette, alpha and channel images are not copied.
  ImageRecord alpha;
  SetupMEMIMG(&alpha.m, 4, 2, -1, 0, MEMIMGFormatXRGB8888, 0, 1, 0);
  FillMEMIMGValue(&alpha.m, nullptr, 0x12345678);
  CopyMEMIMGToGraphImage(&g.g, &alpha.m, 0, 0, 1, 1, 0, 1, 0, 0);
  std::memcpy(&v, g.bytes.data() + g.g.Pitch, 3);
  EXPECT_EQ(v, 0u);
}

TEST(MemImgFill, RawValuesClippedToTheImage) {
  ImageRecord r8, r16, r32;
  SetupMEMIMG(&r8.m, 4, 4, -1, 0, MEMIMGFormatChannel8, 0, 0, 0);
  SetupMEMIMG(&r16.m, 4, 4, -1, 0, MEMIMGFormatRGB565, 0, 0, 0);
  SetupMEMIMG(&r32.m, 4, 4, -1, 0, MEMIMGFormatXRGB8888, 0, 0, 0);
  for (MEMIMG* m : {&r8.m, &r16.m, &r32.m}) FillMEMIMGValue(m, nullptr, 0);
  // Clipped to the 4 by 4 image this leaves columns 0 and 1 of rows 2 and 3. The value is cut to
  // the pixel size: 0x12 at one byte, 0xEF12 at two, whole at four.
  RECT rect = {-2, 2, 2, 9};
  FillMEMIMGValue(&r8.m, &rect, 0xABCDEF12);
  FillMEMIMGValue(&r16.m, &rect, 0xABCDEF12);
  FillMEMIMGValue(&r32.m, &rect, 0xABCDEF12);
  EXPECT_EQ(r8.m.Pixels[2 * r8.m.Pitch + 1], 0x12);
  EXPECT_EQ(r8.m.Pixels[2 * r8.m.Pitch + 2], 0);
  EXPECT_EQ(r8.m.Pixels[1 * r8.m.Pitch + 1], 0);
  EXPECT_EQ(Pixel16(r16.m, 0, 3), 0xEF12u);
  EXPECT_EQ(Pixel32(r32.m, 1, 3), 0xABCDEF12u);
  EXPECT_EQ(Pixel32(r32.m, 2, 3), 0u);
  RECT outside = {10, 10, 20, 20};
  FillMEMIMGValue(&r32.m, &outside, 0x55);
  for (int y = 0; y < 4; ++y) EXPECT_NE(Pixel32(r32.m, 3, y), 0x55u);
}

TEST(MemImgFill, DrawingIntoAnImageInvalidatesItsRuns) {
  Decoded d(24, 4, 1);
  ImageRecord r;
  SetupMEMIMG(&r.m, 4, 1, -1, 0, MEMIMGFormatRGB565, 0, 0, 1);
  LoadGraphImageIntoMEMIMG(&d.g, nullptr, &r.m, 0, 0, 4, 1, 0, 0);
  ASSERT_EQ(r.m.RunTableValidFlag, 1);
  RECT one = {0, 0, 1, 1};
  FillMEMIMGValue(&r.m, &one, 0x1234);
  EXPECT_EQ(r.m.RunTableValidFlag, 0);
  // Loading the whole image makes the runs valid again, so the next check depends on the copy's
  // own invalidation and not on the fill's.
  LoadGraphImageIntoMEMIMG(&d.g, nullptr, &r.m, 0, 0, 4, 1, 0, 0);
  ImageRecord src;
  SetupMEMIMG(&src.m, 1, 1, -1, 0, MEMIMGFormatRGB565, 0, 0, 0);
  CopyMEMIMGRect(&r.m, &src.m, nullptr, 0, 0);
  EXPECT_EQ(r.m.RunTableValidFlag, 0);
  LoadGraphImageIntoMEMIMG(&d.g, nullptr, &r.m, 0, 0, 4, 1, 0, 0);
  // Drops the flag without writing a pixel.
  MarkMEMIMGPixelsChanged(&r.m);
  EXPECT_EQ(r.m.RunTableValidFlag, 0);
}

}  // namespace
