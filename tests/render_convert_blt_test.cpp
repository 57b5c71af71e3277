// The pixel-format converting copy: fast paths against their table rows, the
// general loop against a per-channel reference, and the options.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <random>
#include <vector>

#include "render/ColorValues.h"
#include "render/ConvertColorBlt.h"
#include "render/MemImgFormat.h"
#include "render/VectorRows.h"

namespace {

ColorFormat Format(int depth, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  ColorFormat f;
  std::memset(&f, 0, sizeof f);
  MakeColorFormatUnlocked(&f, depth, r, g, b, a);
  return f;
}

// These are built before main runs, so the builder may not depend on globals that another file
// sets up at start-up. F555 and FX8888 have unused bits (0x8000 and 0xFF000000), while their alpha
// twins have none; the expected values below rest on that difference.
const ColorFormat F565 = Format(16, 0xF800, 0x7E0, 0x1F, 0);
const ColorFormat F555 = Format(16, 0x7C00, 0x3E0, 0x1F, 0);
const ColorFormat FA1555 = Format(16, 0x7C00, 0x3E0, 0x1F, 0x8000);
const ColorFormat FX8888 = Format(32, 0xFF0000, 0xFF00, 0xFF, 0);
const ColorFormat FA8888 = Format(32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000);

ColorFormat Rgb24() {
  ColorFormat f;
  std::memset(&f, 0, sizeof f);
  MakeRGB24ColorFormat(&f);
  return f;
}
const ColorFormat F24 = Rgb24();

// Entries are cut to 24 bits, so the tests can OR an alpha into byte 3 and compare an entry
// directly with a key.
ColorFormat RandomPalette(std::mt19937& rng) {
  ColorFormat f;
  std::memset(&f, 0, sizeof f);
  MakePaletteColorFormat(&f);
  for (uint32_t& e : f.Palette) e = rng() & 0xFFFFFF;
  return f;
}

// A test image: rows padded past their pixels so writes outside show.
struct Image {
  // A copy, so a test can change a palette entry or swap the format of one image without touching
  // the shared constants.
  ColorFormat format;
  int width = 0, height = 0, pitch = 0;
  std::vector<uint8_t> bytes;

  // The five padding bytes make the pitch odd for 16- and 32-bit pixels, so every second row
  // starts at an odd offset. The pitch is declared ahead of the bytes because members are
  // initialised in that order and the buffer size needs it.
  Image(const ColorFormat& f, int w, int h, uint8_t fill = 0xCD)
      : format(f), width(w), height(h), pitch(w * f.PixelByte + 5),
        bytes(static_cast<size_t>(pitch) * h + 8, fill) {}
  uint8_t* At(int x, int y) { return bytes.data() + y * pitch + x * format.PixelByte; }
  // Starts from zero because the copy fills just the low PixelByte bytes on a little-endian
  // machine; a 24-bit pixel therefore reads with a clear top byte. Set is the reverse and drops
  // the value's higher bytes.
  uint32_t Get(int x, int y) {
    uint32_t v = 0;
    std::memcpy(&v, At(x, y), format.PixelByte);
    return v;
  }
  void Set(int x, int y, uint32_t v) { std::memcpy(At(x, y), &v, format.PixelByte); }
  // Writes pixels and not padding, so the fill pattern between the rows stays intact for
  // whole-buffer comparisons.
  void Randomise(std::mt19937& rng) {
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x) Set(x, y, rng());
  }
};

// The defaults switch everything off, which is what lets a conversion take a fast path. The alpha
// image is only pointed to and must outlive the call.
struct Options {
  const Image* alpha = nullptr;
  int mirror = 0, keyToAlpha = 0;
  uint32_t key = 0;
  int dither = 0, alphaOnly = 0, redToAlpha = 0, skipKey = 0;
};

int Convert(Image& dest, const Image& src, const Options& o = Options(), int destX = 0,
            int destY = 0) {
  // The rectangle is the whole source, and nothing here checks that it fits: the destination must
  // hold at least destX + src.width by destY + src.height pixels.
  RECT rect = {0, 0, src.width, src.height};
  return ConvertColorBlt(dest.bytes.data(), dest.pitch, &dest.format, src.bytes.data(), src.pitch,
                         &src.format, o.alpha ? o.alpha->bytes.data() : nullptr,
                         o.alpha ? o.alpha->pitch : 0, o.alpha ? &o.alpha->format : nullptr,
                         destX, destY, &rect, o.mirror, o.keyToAlpha, o.key, o.dither,
                         o.alphaOnly, o.redToAlpha, o.skipKey);
}

// Takes 0xRRGGBB and keeps the top bits of each channel without rounding. 0x874321 gives red 16,
// green 16 and blue 4, packed as 0x8204. Byte 3 falls outside the masks.
uint32_t To565(uint32_t e) { return ((e >> 8) & 0xF800) | ((e >> 5) & 0x7E0) | ((e >> 3) & 0x1F); }
uint32_t To555(uint32_t e) { return ((e >> 9) & 0x7C00) | ((e >> 6) & 0x3E0) | ((e >> 3) & 0x1F); }

// ---- Fast paths, each against its table row ----

struct FastRow {
  const char* name;
  ColorFormat src;  // depth 8 means a random palette
  ColorFormat dest;
  // Set in the rows whose destination has alpha. The formula then gets the key with byte 3 clear,
  // although the call itself is given one with byte 3 set.
  int keyToAlpha;
  // Expected pixel from the source colour (palette entry for 8-bit sources).
  std::function<uint32_t(uint32_t colour, uint32_t key)> expected;
};

TEST(ConvertFastPaths, EachRowWritesWhatItsFormulaSays) {
  ColorFormat pal;
  std::memset(&pal, 0, sizeof pal);
  MakePaletteColorFormat(&pal);
  // The keyed rows differ in what they compare. A palette source compares the full 24-bit entry,
  // while 24-bit into A1R5G5B5 compares after the cut to 15 bits. With key 0xFF00FF, the colour
  // 0xFF01FF is therefore opaque from a palette but transparent from a 24-bit pixel. Bit 15 of
  // X1R5G5B5 also differs: clear from a palette, set from 24-bit.
  const FastRow rows[] = {
      {"pal>565", pal, F565, 0, [](uint32_t e, uint32_t) { return To565(e); }},
      {"pal>555", pal, F555, 0, [](uint32_t e, uint32_t) { return To555(e); }},
      {"pal>x8888", pal, FX8888, 0, [](uint32_t e, uint32_t) { return e | 0xFF000000u; }},
      {"pal>a1555", pal, FA1555, 1,
       [](uint32_t e, uint32_t k) { return To555(e) | (e == k ? 0u : 0x8000u); }},
      {"pal>a8888", pal, FA8888, 1,
       [](uint32_t e, uint32_t k) { return e | (e == k ? 0u : 0xFF000000u); }},
      {"24>565", F24, F565, 0, [](uint32_t v, uint32_t) { return To565(v); }},
      {"24>555", F24, F555, 0, [](uint32_t v, uint32_t) { return To555(v) | 0x8000u; }},
      {"24>x8888", F24, FX8888, 0, [](uint32_t v, uint32_t) { return v | 0xFF000000u; }},
      {"24>a1555", F24, FA1555, 1,
       [](uint32_t v, uint32_t k) { return To555(v) | (To555(v) == To555(k) ? 0u : 0x8000u); }},
      {"24>a8888", F24, FA8888, 1,
       [](uint32_t v, uint32_t k) { return v | (v == k ? 0u : 0xFF000000u); }},
      {"x8888>565", FX8888, F565, 0,
       [](uint32_t p, uint32_t) {
         // The source's byte 3 is random here, and the masks keep it out of the result.
         return ((p & 0xF80000) >> 8) | ((p & 0xFC00) >> 5) | ((p & 0xF8) >> 3);
       }},
      {"565>x8888", F565, FX8888, 0,
       [](uint32_t p, uint32_t) {
         return ((p & 0xF800) << 8) | ((p & 0x7E0) << 5) | ((p & 0x1F) << 3);
       }},
      {"565>555", F565, F555, 0,
       [](uint32_t p, uint32_t) { return ((p >> 1) & ~0x1Fu) | (p & 0x1F); }},
      {"555>565", F555, F565, 0,
       [](uint32_t p, uint32_t) { return ((p & 0x7FE0) << 1) | (p & 0x3F); }},
  };
  std::mt19937 rng(8);
  for (const FastRow& row : rows) {
    SCOPED_TRACE(row.name);
    for (int round = 0; round < 4; ++round) {
      // Each round draws a new palette, so a result cannot depend on one lucky set of entries.
      ColorFormat sf = row.src.ColorBitDepth == 8 ? RandomPalette(rng) : row.src;
      Image src(sf, 1 + rng() % 9, 1 + rng() % 4);
      src.Randomise(rng);
      if (sf.ColorBitDepth == 24) {  // the top byte of the padding is not read
        for (int y = 0; y < src.height; ++y)
          for (int x = 0; x < src.width; ++x) src.Set(x, y, src.Get(x, y) & 0xFFFFFF);
      }
      // The key: a colour that some pixels carry. Byte 3 is no part of it.
      const uint32_t key = 0x00FF00FF;
      if (sf.ColorBitDepth == 8) {
        // The key goes into the image's own copy of the palette, not into sf, so the expected
        // colour further down has to be looked up through src.format. Pixel (0, 0) then carries
        // the key in every round, whatever the random pixels are.
        src.format.Palette[3] = key;
        src.Set(0, 0, 3);
      } else if (sf.ColorBitDepth == 24) {
        src.Set(0, 0, key);
      }
      // Drawing at (1, 1) into an image two columns wider and one row taller leaves a border on
      // the left, on the right and on top. Those pixels must equal the copy taken before the call.
      Image dest(row.dest, src.width + 2, src.height + 1);
      Image before = dest;
      Options o;
      o.keyToAlpha = row.keyToAlpha;
      // Byte 3 is set on purpose: the formulas compare without it, so a conversion that used it
      // would find no key pixel.
      o.key = key | 0xFF000000u;
      ASSERT_EQ(Convert(dest, src, o, 1, 1), 0);
      for (int y = 0; y < dest.height; ++y) {
        for (int x = 0; x < dest.width; ++x) {
          // No lower bound for the rows is needed, since the one extra row lies at the top.
          bool inside = x >= 1 && y >= 1 && x <= src.width;
          uint32_t want = before.Get(x, y);
          if (inside) {
            uint32_t raw = src.Get(x - 1, y - 1);
            uint32_t colour = sf.ColorBitDepth == 8 ? src.format.Palette[raw] : raw;
            want = row.expected(colour, key) & (dest.format.PixelByte == 2 ? 0xFFFFu : ~0u);
          }
          ASSERT_EQ(dest.Get(x, y), want) << x << "," << y;
        }
      }
    }
  }
}

TEST(ConvertFastPaths, DifferOnPurposeFromTheGeneralLoop) {
  Image src(F565, 2, 1);
  src.Set(0, 0, 0xFFFF);
  src.Set(1, 0, 0x8000);  // red 16
  Image fast(FX8888, 2, 1), general(FX8888, 2, 1);
  Convert(fast, src);
  Options mirror;
  // Mirroring keeps a conversion off the fast path, which is how these tests reach the general
  // loop. It also swaps the columns, so source pixel 0 is read back at x = 1.
  mirror.mirror = 1;
  Convert(general, src, mirror);
  // The fast path just shifts: 31 << 3 is 0xF8, 63 << 2 is 0xFC, and the top byte stays 0. The
  // general loop widens red 16 to (16 << 3) + 16 * 7 / 31 = 131, or 0x83.
  EXPECT_EQ(fast.Get(0, 0), 0x00F8FCF8u);
  EXPECT_EQ(general.Get(1, 0), 0xFFFFFFFFu);  // rescaled to full scale, NM set
  EXPECT_EQ(general.Get(0, 0), 0xFF830000u);  // red 16 -> 131
  Image f555(F555, 1, 1), f565(F565, 1, 1);
  Image s565(F565, 1, 1), s555(F555, 1, 1);
  s565.Set(0, 0, 0xFFFF);
  Convert(f555, s565);
  // Bit 15 stays clear although it is an unused bit of the destination, which the general loop
  // would set.
  EXPECT_EQ(f555.Get(0, 0), 0x7FFFu);
  s555.Set(0, 0, 0x7FFF);
  Convert(f565, s555);
  EXPECT_EQ(f565.Get(0, 0), 0xFFFFu);
  // Green 1 moves up to 0x40, and the mask 0x3F keeps bit 5 as well as blue, which adds 0x20:
  // together 0x60, or green 3.
  s555.Set(0, 0, 0x0020);
  Convert(f565, s555);
  EXPECT_EQ(f565.Get(0, 0), 0x0060u);  // green's new low bit repeats its old one
}

TEST(ConvertFastPaths, PairAndQuadFormsAgreeAlsoInPlace) {
  std::mt19937 rng(16);
  using RowFn = void (*)(void*, const void*, int);
  const RowFn pairs[2] = {Convert565To555Pairs, Convert555To565Pairs};
  const RowFn quads[2] = {Convert565To555Quads, Convert555To565Quads};
  for (int dir = 0; dir < 2; ++dir) {
    // Counts from 0 to 11 cover the empty row and every remainder that steps of two or four pixels
    // can leave.
    for (int count = 0; count <= 11; ++count) {
      std::vector<uint16_t> src(count + 1);  // +1: an odd start below
      for (uint16_t& v : src) v = static_cast<uint16_t>(rng());
      std::vector<uint16_t> a(count + 1, 0xAAAA), b(count + 1, 0xAAAA);
      pairs[dir](a.data(), src.data(), count);
      quads[dir](b.data(), src.data(), count);
      ASSERT_EQ(a, b) << dir << " " << count;
      for (int i = 0; i < count; ++i) {
        uint32_t p = src[i];
        uint32_t want = dir == 0 ? (((p >> 1) & ~0x1Fu) | (p & 0x1F)) : (((p & 0x7FE0) << 1) | (p & 0x3F));
        ASSERT_EQ(a[i], want);
      }
      EXPECT_EQ(a[count], 0xAAAA);  // nothing past the row
      std::vector<uint16_t> inPlace = src;
      // Source and destination are the same address, so each group of pixels must be read before
      // it is written.
      quads[dir](inPlace.data(), inPlace.data(), count);
      // The extra element still holds a random source value here; it gets the marker that a ends
      // with, so the two vectors can be compared whole.
      inPlace[count] = 0xAAAA;
      EXPECT_EQ(inPlace, a);
      // Rows need no alignment.
      std::vector<uint8_t> odd(2 * count + 3, 0);
      // Starting one byte into the buffer puts the 16-bit pixels at odd addresses, and the call
      // below also converts them in place there.
      std::memcpy(odd.data() + 1, src.data(), 2 * count);
      pairs[dir](odd.data() + 1, odd.data() + 1, count);
      EXPECT_EQ(std::memcmp(odd.data() + 1, a.data(), 2 * count), 0);
    }
  }
}

// The key-to-alpha rows that movie frames take into alpha textures (565
// into A1R5G5B5, X8R8G8B8 into A8R8G8B8) give the general loop's pixels,
// which a mirrored copy of the mirrored source takes: at every vector level,
// at widths around the register sizes, and in place.
TEST(ConvertFastPaths, KeyToAlphaRowsGiveTheGeneralLoopsPixels) {
  struct Row {
    const char* name;
    ColorFormat src, dest;
    uint32_t keys[2];  // source pixels that are the key after conversion
  };
  const Row rows[] = {
      {"565>a1555", F565, FA1555, {0xF81F, 0xF83F}},  // green's dropped bit aside
      {"x8888>a8888", FX8888, FA8888, {0x00FF00FF, 0x12FF00FF}},  // byte 3 aside
  };
  const RECT whole = {0, 0, 0, 0};
  std::mt19937 rng(55);
  for (const Row& row : rows) {
    for (int level : {VectorLevelScalar, VectorLevelSse2, VectorLevelAvx2}) {
      ForceVectorLevelForTests(level);
      // A 16-byte register holds eight 16-bit or four 32-bit pixels, and a 32-byte one twice as
      // many. The widths lie on and next to those multiples, so full steps, leftovers and rows too
      // short for one step all occur.
      for (int width : {1, 7, 8, 9, 15, 16, 17, 33}) {
        SCOPED_TRACE(testing::Message() << row.name << ", level " << level << ", " << width
                                        << " wide");
        Image src(row.src, width, 3), mirrored(row.src, width, 3);
        src.Randomise(rng);
        // Every third pixel of the middle row is a key, alternating between the two forms, so keys
        // fall at changing positions within a register.
        for (int x = 0; x < width; x += 3) src.Set(x, 1, row.keys[(x / 3) % 2]);
        // The source is mirrored by hand and then mirrored again by the conversion. The two cancel
        // out, so both results have the same orientation.
        for (int y = 0; y < 3; ++y)
          for (int x = 0; x < width; ++x) mirrored.Set(width - 1 - x, y, src.Get(x, y));
        Options o;
        o.keyToAlpha = 1;
        o.key = 0xFF00FF;
        Image fast(row.dest, width + 2, 3), general(row.dest, width + 2, 3);
        ASSERT_EQ(Convert(fast, src, o, 1, 0), 0);
        Options m = o;
        m.mirror = 1;
        ASSERT_EQ(Convert(general, mirrored, m, 1, 0), 0);
        // Compares whole buffers. Both began with the same fill, so a write into the padding or
        // the spare columns shows up too.
        ASSERT_EQ(fast.bytes, general.bytes);
        Image inPlace = src;
        RECT rect = whole;
        rect.right = width;
        rect.bottom = 3;
        // Both formats of a row use the same number of bytes per pixel, so one buffer and one
        // pitch serve as source and destination.
        ASSERT_EQ(ConvertColorBlt(inPlace.bytes.data(), inPlace.pitch, &row.dest,
                                  inPlace.bytes.data(), inPlace.pitch, &row.src, nullptr, 0,
                                  nullptr, 0, 0, &rect, 0, 1, o.key, 0, 0, 0, 0),
                  0);
        inPlace.format = row.dest;
        for (int y = 0; y < 3; ++y)
          for (int x = 0; x < width; ++x) ASSERT_EQ(inPlace.Get(x, y), general.Get(x + 1, y));
      }
    }
  }
  // The forced level lasts beyond the loop, so it is given up here before other tests run.
  ForceVectorLevelForTests(-1);
}

// ---- The general loop against a per-channel reference ----

uint32_t RescaleReference(uint32_t x, int from, int to) {
  if (from == to) return x;
  if (from > to) return x >> (from - to);
  // A channel without bits would make max 0 and the division below undefined, so it counts as 0.
  if (from == 0) return 0;
  uint32_t max = (1u << from) - 1;
  uint32_t k = (1u << (to - from)) - 1;
  // Adds a share of the low bits in proportion to the value, so full scale stays full scale. From
  // 5 to 8 bits, 31 gives 248 + 7 = 255 and 0 stays 0. Narrowing, by contrast, just drops the low
  // bits.
  return (x << (to - from)) + x * k / max;
}

uint32_t ChannelOf(uint32_t v, uint32_t mask, int shift) { return (v & mask) >> shift; }

uint32_t GeneralReference(const ColorFormat& D, const ColorFormat& S, uint32_t raw) {
  // A palette entry is a colour in the layout that the palette format's masks describe, so after
  // this lookup both kinds of source follow the same path.
  uint32_t c = S.ColorBitDepth == 8 ? S.Palette[raw] : raw;
  bool rescale = D.RW != S.RW || D.GW != S.GW || D.BW != S.BW;
  auto channel = [&](uint32_t sm, int sl, int sw, int dw) {
    uint32_t x = ChannelOf(c, sm, sl);
    return rescale ? RescaleReference(x, sw, dw) : x;
  };
  uint32_t r = channel(S.RM, S.RL, S.RW, D.RW);
  uint32_t g = channel(S.GM, S.GL, S.GW, D.GW);
  uint32_t b = channel(S.BM, S.BL, S.BW, D.BW);
  uint32_t a;
  if (S.AW == 0) {
    // A source without alpha counts as opaque. The mask shifted down is the full-scale value, such
    // as 0xFF or 1, and it is 0 when the destination has no alpha either, so that case needs no
    // test of its own.
    a = D.AM >> D.AL;
  } else if (D.AW == 0) {
    a = 0;
  } else {
    a = RescaleReference(ChannelOf(c, S.AM, S.AL), S.AW, D.AW);
  }
  uint32_t w = (r << D.RL) | (g << D.GL) | (b << D.BL) | (a << D.AL);
  // A 24-bit pixel has no room for unused bits and is cut to three bytes; other depths get NM
  // added.
  return D.ColorBitDepth == 24 ? w & 0xFFFFFF : (w | D.NM);
}

TEST(ConvertGeneralLoop, MirroredCopiesBetweenPresetsMatchTheReference) {
  std::mt19937 rng(9);
  // The last format keeps a 16-bit colour in a 32-bit pixel, with alpha in bits 16 to 23. It has
  // unused bits and alpha at once, which the others do not.
  const ColorFormat formats[] = {F565, F555, FA1555, FX8888, FA8888, F24,
                                 *LookupMEMIMGColorFormat(MEMIMGFormatRGB565, 1, 0)};
  for (const ColorFormat& sf0 : formats) {
    for (const ColorFormat& df : formats) {
      ColorFormat sf = sf0;
      Image src(sf, 5, 3);
      src.Randomise(rng);
      Image dest(df, 5, 3);
      Options o;
      o.mirror = 1;
      ASSERT_EQ(Convert(dest, src, o), 0);
      for (int y = 0; y < 3; ++y) {
        for (int x = 0; x < 5; ++x) {
          // The 32-bit case stands apart because shifting 1u by 32 is undefined.
          uint32_t raw = src.Get(x, y) & (sf.ColorBitDepth == 32 ? ~0u : (1u << sf.ColorBitDepth) - 1);
          uint32_t want = GeneralReference(df, sf, raw);
          bool same = ComparePixelFormatWithColorFormat(&df, &sf) == 1;
          // An equal layout is copied bit for bit, so random unused bits survive; the reference
          // would have set them through NM.
          if (same) want = raw;  // same format: copied as it is
          if (df.PixelByte == 2) want &= 0xFFFF;
          ASSERT_EQ(dest.Get(4 - x, y), want)
              << sf.ColorBitDepth << "->" << df.ColorBitDepth << " at " << x << "," << y;
        }
      }
    }
  }
}

TEST(ConvertGeneralLoop, PaletteSourceReadsItsEntries) {
  std::mt19937 rng(3);
  ColorFormat pal = RandomPalette(rng);
  Image src(pal, 4, 2);
  src.Randomise(rng);
  Image dest(FA8888, 4, 2);
  Options o;
  o.mirror = 1;
  Convert(dest, src, o);
  for (int x = 0; x < 4; ++x) {
    // The palette has no alpha, so the result is opaque, and 3 - x undoes the mirror.
    EXPECT_EQ(dest.Get(3 - x, 1), pal.Palette[src.Get(x, 1)] | 0xFF000000u);
  }
  // Palette into X1R5G5B5 keeps bit 15 clear on the fast path; 24-bit sets it.
  Image f555(F555, 4, 2);
  Convert(f555, src);
  EXPECT_EQ(f555.Get(0, 0) & 0x8000u, 0u);
  Image s24(F24, 4, 2);
  s24.Randomise(rng);
  Convert(f555, s24);
  EXPECT_EQ(f555.Get(0, 0) & 0x8000u, 0x8000u);
}

TEST(ConvertGeneralLoop, OrderedDitherUsesTheMatrixOverTheRectangle) {
  Image src(FX8888, 4, 4);
  // 0x83 is 131: 131 >> 3 gives 16 and the low three bits are 3. A pixel is rounded up when its
  // dropped bits exceed the threshold, so 0, 1 and 2 give 17 and the rest give 16.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) src.Set(x, y, 0x00830000);  // red: 16, dropped bits 3
  src.Set(0, 0, 0x00FF0000);                                  // red 31 with dropped bits 7
  Image dest(F565, 4, 4);
  Options o;
  o.dither = ConvertDitherOrdered;
  ASSERT_EQ(Convert(dest, src, o), 0);
  // Red thresholds (dR = 3): 0 4 1 5 / 6 2 7 3 / 1 5 0 4 / 7 3 6 2.
  const int thresholds[16] = {0, 4, 1, 5, 6, 2, 7, 3, 1, 5, 0, 4, 7, 3, 6, 2};
  // The dropped bits 7 exceed threshold 0, so red would become 32, which does not fit in five
  // bits. This pixel has its own colour, which is why the loop below starts at 1.
  EXPECT_EQ(dest.Get(0, 0) >> 11, 31u);  // 31 + 1 clamped back
  for (int i = 1; i < 16; ++i) {
    uint32_t red = dest.Get(i % 4, i / 4) >> 11;
    EXPECT_EQ(red, thresholds[i] < 3 ? 17u : 16u) << i;
  }
}

TEST(ConvertGeneralLoop, ErrorDitherCarriesTheDroppedBitsAcrossRows) {
  Image src(FX8888, 3, 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) src.Set(x, y, 0x00040000);  // red dropped bits 4 of 7
  Image dest(F565, 3, 2);
  Options o;
  o.dither = ConvertDitherError;
  Convert(dest, src, o);
  // Accumulator 4, 8 (carry, 0), 4 | 8 (carry, 0), 4, 8 (carry).
  const uint32_t reds[6] = {0, 1, 0, 1, 0, 1};
  // Had the accumulator been reset at the start of the second row, that row would read 0, 1, 0
  // instead of 1, 0, 1.
  for (int i = 0; i < 6; ++i) EXPECT_EQ(dest.Get(i % 3, i / 3) >> 11, reds[i]) << i;
}

TEST(ConvertGeneralLoop, DitherLeavesWidenedChannelsAlone) {
  // 565 -> A8888 widens every channel (and alpha from nothing): nothing to dither.
  Image src(F565, 4, 4);
  std::mt19937 rng(5);
  src.Randomise(rng);
  for (int mode : {ConvertDitherOrdered, ConvertDitherError}) {
    Image dithered(FA8888, 4, 4), plain(FA8888, 4, 4);
    Options o;
    // Both copies are mirrored, so the plain one takes the general loop too and dithering is the
    // one difference between them.
    o.mirror = 1;
    Convert(plain, src, o);
    o.dither = mode;
    Convert(dithered, src, o);
    EXPECT_EQ(dithered.bytes, plain.bytes) << mode;
  }
}

// ---- Keys, alpha and the special copies ----

TEST(ConvertOptions, KeyToAlphaOnEqualLayouts) {
  Image src(FX8888, 3, 1);
  src.Set(0, 0, 0x00FF00FF);  // the key
  src.Set(1, 0, 0x12FF00FF);  // the key, with byte 3 set
  src.Set(2, 0, 0x00FF0000);  // pure red
  // The unmirrored pass and the mirrored one take different paths and must agree on each pixel.
  // The middle pixel shows that byte 3 is ignored when the key is compared and cleared when it
  // matches.
  for (int mirror = 0; mirror < 2; ++mirror) {
    Image dest(FA8888, 3, 1);
    Options o;
    o.keyToAlpha = 1;
    o.key = 0xFF00FF;
    o.mirror = mirror;
    ASSERT_EQ(Convert(dest, src, o), 0);
    EXPECT_EQ(dest.Get(mirror ? 2 : 0, 0), 0x00FF00FFu);
    EXPECT_EQ(dest.Get(1, 0), 0x12FF00FFu & 0x00FFFFFFu);
    EXPECT_EQ(dest.Get(mirror ? 0 : 2, 0), 0xFFFF0000u);
  }
}

TEST(ConvertOptions, KeyToAlphaInTheGeneralLoopComparesTheConvertedColour) {
  Image src(F565, 2, 1);
  src.Set(0, 0, 0xF81F);  // magenta
  src.Set(1, 0, 0x07E0);
  Image dest(FA8888, 2, 1);
  Options o;
  // Red and blue 31 widen to 255, which makes exactly 0xFF00FF. With plain shifts the colour would
  // be 0xF800F8 and would miss the key.
  o.keyToAlpha = 1;
  o.key = 0xFF00FF;
  o.mirror = 1;
  Convert(dest, src, o);
  EXPECT_EQ(dest.Get(1, 0), 0x00FF00FFu);  // rescaled magenta is the key: alpha 0
  EXPECT_EQ(dest.Get(0, 0), 0xFF00FF00u);
}

TEST(ConvertOptions, KeysAreIgnoredWhereAlphaIsAvailableOrMissing) {
  Image src(FA8888, 2, 1);
  src.Set(0, 0, 0x40FF00FF);
  src.Set(1, 0, 0x80123456);
  Image dest(FA8888, 2, 1);
  Options o;
  o.keyToAlpha = 1;
  o.skipKey = 1;
  // The key equals pixel 0 in all four bytes, so the pixel stays as it is because the source has
  // its own alpha, not because the key misses.
  o.key = 0x40FF00FF;
  Convert(dest, src, o);
  EXPECT_EQ(dest.Get(0, 0), 0x40FF00FFu);  // neither keyed to alpha nor skipped
  Image noAlpha(F565, 2, 1);
  Image s24(F24, 2, 1);
  s24.Set(0, 0, 0xFF00FF);
  o = Options();
  // R5G6B5 has nowhere to put alpha, so the key pixel is converted like any other.
  o.keyToAlpha = 1;
  o.key = 0xFF00FF;
  Convert(noAlpha, s24, o);
  EXPECT_EQ(noAlpha.Get(0, 0), 0xF81Fu);
}

TEST(ConvertOptions, SkipKeyLeavesKeyPixelsUntouched) {
  Image src(F24, 3, 1);
  src.Set(0, 0, 0x102030);
  src.Set(1, 0, 0xFF00FF);
  src.Set(2, 0, 0xFF00FF);
  for (const ColorFormat& df : {F24, F565}) {  // same-format copy and general loop
    // The 0x77 fill marks pixels that were not written. Get returns two or three bytes of it,
    // hence the masks in the checks below.
    Image dest(df, 3, 1, 0x77);
    Options o;
    o.skipKey = 1;
    o.key = 0xABFF00FF;  // cut to 24 bits
    Convert(dest, src, o);
    EXPECT_NE(dest.Get(0, 0), 0x77777777u & (df.PixelByte == 2 ? 0xFFFFu : 0xFFFFFFu));
    EXPECT_EQ(dest.Get(1, 0), 0x77777777u & (df.PixelByte == 2 ? 0xFFFFu : 0xFFFFFFu));
    EXPECT_EQ(dest.Get(2, 0), 0x77777777u & (df.PixelByte == 2 ? 0xFFFFu : 0xFFFFFFu));
  }
  // An 8-bit source is keyed on its index.
  std::mt19937 rng(1);
  ColorFormat pal = RandomPalette(rng);
  Image ps(pal, 2, 1);
  ps.Set(0, 0, 9);
  ps.Set(1, 0, 10);
  Image dest(FX8888, 2, 1, 0);
  Options o;
  o.skipKey = 1;
  // 9 is compared with the pixel's index and not with palette colour 9. The destination was filled
  // with 0, so the skipped pixel reads 0.
  o.key = 9;
  Convert(dest, ps, o);
  EXPECT_EQ(dest.Get(0, 0), 0u);
  EXPECT_EQ(dest.Get(1, 0), pal.Palette[10] | 0xFF000000u);
}

TEST(ConvertOptions, AlphaImageGivesAlphaFromItsRed) {
  ColorFormat gray;
  std::memset(&gray, 0, sizeof gray);
  MakeGrayPaletteColorFormat(&gray);
  Image src(FX8888, 3, 1);
  src.Set(0, 0, 0x00112233);
  src.Set(1, 0, 0x00445566);
  src.Set(2, 0, 0x00778899);
  Image alpha8(gray, 3, 1);
  // In the gray palette entry i has red i, so the stored index becomes the alpha as it is.
  alpha8.Set(0, 0, 0);
  alpha8.Set(1, 0, 0x80);
  alpha8.Set(2, 0, 0xFF);
  Image dest(FA8888, 3, 1);
  Options o;
  o.alpha = &alpha8;
  Convert(dest, src, o);
  EXPECT_EQ(dest.Get(0, 0), 0x00112233u);
  EXPECT_EQ(dest.Get(1, 0), 0x80445566u);
  EXPECT_EQ(dest.Get(2, 0), 0xFF778899u);
  // A 16-bit alpha image is rescaled to full 8-bit alpha.
  Image alpha16(F565, 3, 1);
  // Five-bit red is widened the same way as a colour channel: 31 gives 255 and 16 gives 131.
  alpha16.Set(0, 0, 31u << 11);
  alpha16.Set(1, 0, 16u << 11);
  alpha16.Set(2, 0, 0);
  o.alpha = &alpha16;
  Convert(dest, src, o);
  EXPECT_EQ(dest.Get(0, 0) >> 24, 255u);
  EXPECT_EQ(dest.Get(1, 0) >> 24, 131u);
  EXPECT_EQ(dest.Get(2, 0) >> 24, 0u);
  // A source with alpha of its own ignores the alpha image.
  Image own(FA8888, 3, 1);
  own.Set(0, 0, 0x20112233);
  own.Set(1, 0, 0x30112233);
  own.Set(2, 0, 0x40112233);
  // The 16-bit alpha image is still set and would give the first pixel an alpha of 255; 0x20 shows
  // that the source's own alpha is used.
  Convert(dest, own, o);
  EXPECT_EQ(dest.Get(0, 0), 0x20112233u);
}

TEST(ConvertOptions, RedToAlphaAndAlphaOnlyIntoChannelImages) {
  Image src(F24, 2, 1);
  src.Set(0, 0, 0x9A1234);
  src.Set(1, 0, 0x01FFFF);
  Image c8(*LookupMEMIMGColorFormat(MEMIMGFormatChannel8, 0, 0), 2, 1);
  Image c16(*LookupMEMIMGColorFormat(MEMIMGFormatChannel16, 0, 0), 2, 1);
  Options o;
  // The alpha and colour masks of a channel image cover the same bits. Alpha-only leaves the
  // colour at 0, so the pixel holds nothing but the alpha, here taken from the source's red.
  o.alphaOnly = 1;
  o.redToAlpha = 1;
  EXPECT_EQ(Convert(c8, src, o), 0);
  EXPECT_EQ(c8.Get(0, 0), 0x9Au);
  EXPECT_EQ(c8.Get(1, 0), 0x01u);
  EXPECT_EQ(Convert(c16, src, o), 0);
  // Widening from 8 to 16 bits gives (0x9A << 8) + 0x9A * 255 / 255, which repeats the byte.
  EXPECT_EQ(c16.Get(0, 0), 0x9A9Au);  // rescaled to 16 bits
  EXPECT_EQ(c16.Get(1, 0), 0x0101u);
  // Alpha only into A8R8G8B8: colour 0, alpha full.
  Image dest(FA8888, 2, 1);
  Options a;
  // Red is not used this time, and a source without alpha counts as opaque.
  a.alphaOnly = 1;
  Convert(dest, src, a);
  EXPECT_EQ(dest.Get(0, 0), 0xFF000000u);
}

TEST(ConvertOptions, IndexCopyAndItsRefusals) {
  ColorFormat pal;
  std::memset(&pal, 0, sizeof pal);
  MakePaletteColorFormat(&pal);
  Image src(pal, 3, 1);
  src.Set(0, 0, 5);
  src.Set(1, 0, 200);
  src.Set(2, 0, 7);
  Image dest(pal, 6, 2, 0);
  // Two pixels wide from column 1, so index 5 stays behind and 200 and 7 land at (2, 1) and (3,
  // 1).
  RECT rect = {1, 0, 3, 1};  // from the rectangle's top-left, to (DestX, DestY)
  int result = ConvertColorBlt(dest.bytes.data(), dest.pitch, &dest.format, src.bytes.data(),
                               src.pitch, &src.format, nullptr, 0, nullptr, 2, 1, &rect, 1, 0, 0,
                               0, 0, 0, 0);
  // The result is more than a status: an index copy returns a value taken from the copied pixels,
  // so callers must test for -1 and not for non-zero.
  EXPECT_EQ(result, 200);
  EXPECT_EQ(dest.Get(2, 1), 200u);  // the mirror is ignored
  EXPECT_EQ(dest.Get(3, 1), 7u);
  EXPECT_EQ(dest.Get(1, 1), 0u);
  Image zeros(pal, 3, 1, 0);
  EXPECT_EQ(Convert(dest, zeros), 0);
  Image s24(F24, 3, 1);
  // True colour cannot be turned into palette indices here, so the call is refused.
  EXPECT_EQ(Convert(dest, s24), -1);
  // Left equals right, so the rectangle has no width and the call reports -1 rather than 0.
  RECT empty = {2, 0, 2, 1};
  EXPECT_EQ(ConvertColorBlt(dest.bytes.data(), dest.pitch, &dest.format, src.bytes.data(),
                            src.pitch, &src.format, nullptr, 0, nullptr, 0, 0, &empty, 0, 0, 0, 0,
                            0, 0, 0),
            -1);
}

TEST(ConvertOptions, UnsupportedDepthsAndEmptyChannelsAreSafe) {
  ColorFormat odd = Format(12, 0xF00, 0xF0, 0xF, 0);
  // 12 / 8 would give one byte per pixel; two are set by hand so that the image has room for its
  // pixels.
  odd.PixelByte = 2;
  Image src(odd, 2, 1);
  Image dest(F565, 2, 1);
  EXPECT_EQ(Convert(dest, src), -1);
  EXPECT_EQ(Convert(src, dest), -1);
  // A source without blue: blue 0, no division by zero.
  ColorFormat noBlue = Format(16, 0xF800, 0x7E0, 0, 0);
  Image nb(noBlue, 2, 1);
  nb.Set(0, 0, 0xFFFF);
  nb.Set(1, 0, 0xFFFF);
  Image wide(FX8888, 2, 1);
  Options o;
  o.dither = ConvertDitherError;
  EXPECT_EQ(Convert(wide, nb, o), 0);
  // Red and green widen to 255, the empty blue channel gives 0, and the top byte is NM.
  EXPECT_EQ(wide.Get(0, 0), 0xFFFFFF00u);
  // An alpha image without any red channel gives full alpha.
  ColorFormat blueOnly = Format(16, 0, 0, 0x1F, 0);
  Image alpha(blueOnly, 2, 1);
  Image dest2(FA8888, 2, 1);
  o = Options();
  o.alpha = &alpha;
  o.mirror = 1;
  Convert(dest2, wide, o);
  EXPECT_EQ(dest2.Get(0, 0) >> 24, 255u);
}

TEST(ConvertOptions, InPlaceConversionsReadBeforeTheyWrite) {
  std::mt19937 rng(11);
  struct Case {
    // In each case both formats have the same pixel size, so a converted pixel lands exactly on
    // the one it came from.
    ColorFormat from, to;
    Options options;
  };
  Options dither;
  dither.dither = ConvertDitherOrdered;
  Options key;
  key.keyToAlpha = 1;
  key.key = 0x00FF00FF;
  const Case cases[] = {{F565, F555, Options()},
                        {F555, F565, dither},
                        {FX8888, FA8888, key},
                        {FA8888, FX8888, dither},
                        {F555, FA1555, key}};
  for (const Case& c : cases) {
    Image src(c.from, 7, 3);
    src.Randomise(rng);
    Image separate(c.to, 7, 3);
    // With equal pitch and size, the same offset means the same pixel in both buffers.
    separate.pitch = src.pitch;
    separate.bytes.assign(src.bytes.size(), 0);
    Convert(separate, src, c.options);
    Image inPlace = src;
    RECT rect = {0, 0, 7, 3};
    ConvertColorBlt(inPlace.bytes.data(), inPlace.pitch, &c.to, inPlace.bytes.data(),
                    inPlace.pitch, &c.from, nullptr, 0, nullptr, 0, 0, &rect, 0,
                    c.options.keyToAlpha, c.options.key, c.options.dither, 0, 0, 0);
    // Compares pixel by pixel because the padding differs: zeros in the separate image, the fill
    // pattern in the converted one.
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < 7; ++x) {
        uint32_t a = 0, b = 0;
        std::memcpy(&a, separate.At(x, y), c.to.PixelByte);
        std::memcpy(&b, inPlace.At(x, y), c.to.PixelByte);
        ASSERT_EQ(a, b) << x << "," << y;
      }
  }
}

}  // namespace
