// The vectorised rows against the scalar kernels they replace, on random
// pictures with odd widths, every start alignment and key and alpha runs,
// at each instruction-set level this machine has (forced in turn). Rows sit
// in allocations of exactly their own bytes, so a vector that reads or
// writes past a row's first or last pixel is caught by AddressSanitizer;
// every byte beside the drawn pixels is compared too.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "render/BlendKernels16.h"
#include "render/BlendKernels32.h"
#include "render/BlendTables.h"
#include "render/BlitMEMIMG.h"
#include "render/ColorValues.h"
#include "render/ConvertColorBlt.h"
#include "render/FillBoxLine.h"
#include "render/StretchBlit.h"
#include "render/TriangleSetup.h"
#include "render/VectorRows.h"
#include "support/BlitTestImages.h"

namespace {

// Each test forces the supported instruction-set levels one after another and compares the bytes
// drawn with a reference. The row tests fill a VectorFrame, or pass a flat colour, straight to the
// vector entry points and compute the expected bytes with the scalar kernels. The whole-draw tests
// hand a drawing call to ExpectSameAtEveryLevel, where the same call at the scalar level is the
// reference. The forced level and the draw state outlive the calls that set them, so both are set
// before each comparison. Random generators are seeded with constants, so a failing case comes
// back on the next run.
class VectorLevels : public ::testing::Test {
 protected:
  // Runs once, before the first test of the suite, so the blend tables exist before a test makes a
  // KernelContext or draws.
  static void SetUpTestSuite() { BuildFixedBlendTables(); }
  // Runs even when a failed ASSERT has left the test body early, so a level forced in the middle
  // of a loop does not carry over into the next test.
  void TearDown() override { ForceVectorLevelForTests(-1); }
  // SSE2 and up to what the machine runs; empty off x86.
  static std::vector<int> Levels() {
    std::vector<int> levels;
    // Counts up through consecutive level numbers, the machine's own level included. If the
    // machine's level is below SSE2 the list stays empty, and the loops over it pass without
    // comparing anything.
    for (int l = VectorLevelSse2; l <= MachineVectorLevel(); ++l) levels.push_back(l);
    return levels;
  }
};

// Goes through memcpy because the address may not be a multiple of four: the rectangle test uses
// pitches such as 56 * 4 + 2 = 226 bytes, which puts every second row two bytes off.
uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
// Returns the pixel widened to 32 bits with the upper half zero. Comparing it with a key above
// 0xFFFF is therefore false for every pixel, the rule WideKeyOnSixteenBitRowsSkipsNothing relies
// on.
uint32_t Load16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
void Store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
// Keeps only the low 16 bits, so a caller may pass a raw random number or a kernel's 32-bit
// result.
void Store16(uint8_t* p, uint32_t v) {
  uint16_t h = static_cast<uint16_t>(v);
  std::memcpy(p, &h, 2);
}

// A source picture: noise, with key pixels (or alpha 0 and 255) in runs and
// alone, so vectors come whole, empty and mixed.
enum class Picture { Noise, Keyed, Alpha };

// Columns repeat every 20 pixels in four groups of five. Group 0 (x 0 to 4) is special throughout,
// while in the others about one pixel in seven is. This gives both unbroken runs and lone pixels
// inside one register. The x passed in is the column within the picture, so the pattern lines up
// from row to row.
uint32_t PicturePixel(std::mt19937& random, Picture kind, int x, bool wide, uint32_t key) {
  uint32_t v = static_cast<uint32_t>(random());
  // Alpha pictures for RGB565 keep all 32 bits, because their source pixel is four bytes: the
  // colour in the low half and the alpha above it.
  if (!wide && kind != Picture::Alpha) v &= 0xFFFF;
  const int run = (x / 5) % 4;
  const bool special = run == 0 || (random() % 7) == 0;
  if (kind == Picture::Keyed && special) return key;
  if (kind == Picture::Alpha) {
    // A special pixel gets alpha 0 or 255 by a coin toss, so group 0 mixes the two extremes and
    // does not form one uniform run.
    uint32_t a = special ? ((random() & 1) ? 0u : 255u) : static_cast<uint32_t>(random() & 0xFF);
    // Makes group 1 (x 5 to 9) opaque throughout, which gives an unbroken run of 255 for rows that
    // treat full alpha as a copy.
    if (run == 1) a = 255;
    // Puts alpha in bits 24 to 31 for XRGB8888 and in bits 16 to 23 for RGB565. In the second form
    // the top byte stays noise, so a row that takes more than eight bits of alpha gives different
    // pixels.
    return wide ? (v & 0x00FFFFFFu) | (a << 24) : (v & 0xFF00FFFFu) | (a << 16);
  }
  return v;
}

// One case: the row, the draw state and the reference per pixel (or per
// row for the pair forms).
struct RowCase {
  std::string Name;
  // Together with Wide this picks the code under test: VectorBlit32 or VectorBlit16 is called with
  // this operation.
  VectorOp Op;
  bool Wide;            // XRGB8888 destination, else RGB565
  bool Keyed;
  // The kind of noise PicturePixel makes. Keyed rows get key pixels planted, since random 32-bit
  // noise would hardly ever hit the key by chance.
  Picture Source;
  // May differ from the destination's pixel size: the RGB565 alpha rows read four bytes per pixel
  // and write two, so the source and destination offsets must be computed separately.
  int SourceBytes;      // bytes per source pixel
  // The scalar result of the whole row: dest and source at the first pixel.
  std::function<void(uint8_t* d, const uint8_t* s, int n, uint32_t key, const KernelContext& k)>
      Reference;
};

// Per-pixel rows: keyed ones skip source pixels equal to the key.
template <class Fn>
std::function<void(uint8_t*, const uint8_t*, int, uint32_t, const KernelContext&)> PerPixel32(
    bool keyed, Fn fn) {
  // Captures by value, because the function returned is stored in a RowCase and runs long after
  // PerPixel32 has returned.
  return [keyed, fn](uint8_t* d, const uint8_t* s, int n, uint32_t key, const KernelContext& k) {
    for (int x = 0; x < n; ++x) {
      uint32_t sc = Load32(s + x * 4);
      // Compares all 32 bits, the unused top byte included: with key 0x00FF00FF a source pixel
      // 0x01FF00FF is still drawn. A skipped pixel leaves its four destination bytes as they were.
      if (keyed && sc == key) continue;
      Store32(d + x * 4, fn(Load32(d + x * 4), sc, k));
    }
  };
}
template <class Fn>
std::function<void(uint8_t*, const uint8_t*, int, uint32_t, const KernelContext&)> PerPixel16(
    bool keyed, Fn fn) {
  // Works like PerPixel32 on two-byte pixels. The kernels still take and return 32-bit values, and
  // Store16 drops whatever lies above bit 15.
  return [keyed, fn](uint8_t* d, const uint8_t* s, int n, uint32_t key, const KernelContext& k) {
    for (int x = 0; x < n; ++x) {
      uint32_t sc = Load16(s + x * 2);
      if (keyed && sc == key) continue;
      Store16(d + x * 2, fn(Load16(d + x * 2), sc, k));
    }
  };
}
// The kernels' own two-pixel row walk.
template <class Pair, class Single>
std::function<void(uint8_t*, const uint8_t*, int, uint32_t, const KernelContext&)> Paired16(
    bool keyed, Pair pair, Single single) {
  // The reference has to be computed for the row as a whole, since Kernel16PairedRow decides which
  // neighbours go through the pair kernel and which go alone.
  return [=](uint8_t* d, const uint8_t* s, int n, uint32_t key, const KernelContext&) {
    // The row walk takes uint16_t pixels while the tests hold bytes, so the row is copied into
    // real 16-bit storage and back. Pixels the walk skips return with their old value.
    std::vector<uint16_t> row(static_cast<size_t>(n));
    std::memcpy(row.data(), d, static_cast<size_t>(n) * 2);
    // The walk reaches the source only through the two callbacks: one loads pixel i, the other
    // says whether to skip it. For an unkeyed row the second is false for each pixel, so none is
    // skipped.
    Kernel16PairedRow(
        row.data(), n, [&](int i) { return Load16(s + i * 2); },
        [&](int i) { return keyed && Load16(s + i * 2) == key; }, pair, single);
    std::memcpy(d, row.data(), static_cast<size_t>(n) * 2);
  };
}

// Applies the brightness only when it is not white. A white state must bypass the scaling, because
// scaling by 255 would change the pixel where the draw is meant to keep it.
uint32_t Sp32(uint32_t s, const KernelContext& k) { return k.BrightWhite ? s : Kernel32Bright(s, k); }
uint32_t Sp16(uint32_t s, const KernelContext& k) { return k.BrightWhite ? s : Kernel16Bright(s, k); }
// Turns the draw's parameter into the weight the 32-bit kernels expect. The 16-bit cases pass
// NoWeight and hand over the whole context where a kernel needs the parameter.
BlendWeight P(const KernelContext& k) { return AddWeight(NoWeight, k.Param); }

std::vector<RowCase> AllCases() {
  std::vector<RowCase> cases;
  // Registers each operation twice, first over plain noise and then with keying on, so the masked
  // and the unmasked form of a row are compared separately.
  for (bool keyed : {false, true}) {
    const std::string tag = keyed ? " keyed" : "";
    const Picture pic = keyed ? Picture::Keyed : Picture::Noise;
    // Takes the kernel as a generic lambda of destination, source and context, so each line below
    // need only say how the kernels combine. The values follow the order of the fields in RowCase.
    auto add32 = [&](const std::string& name, VectorOp op, auto fn) {
      cases.push_back({"32 " + name + tag, op, true, keyed, pic, 4, PerPixel32(keyed, fn)});
    };
    auto add16 = [&](const std::string& name, VectorOp op, auto fn) {
      cases.push_back({"16 " + name + tag, op, false, keyed, pic, 2, PerPixel16(keyed, fn)});
    };
    add32("copy", VectorOp::Copy, [](uint32_t, uint32_t s, const KernelContext&) { return Kernel32N1Copy(s); });
    // Unlike the blends below, this calls Kernel32Bright without looking at BrightWhite, so the
    // Bright row must scale even when the brightness is white.
    add32("bright", VectorOp::Bright, [](uint32_t d, uint32_t s, const KernelContext& k) {
      return Kernel32N2CopyBright(d, Kernel32Bright(s, k));
    });
    // The source is brightened first and weighted afterwards. A row that swapped the two steps
    // could round differently and fail by one unit in a channel.
    add32("blend", VectorOp::Blend, [](uint32_t d, uint32_t s, const KernelContext& k) {
      return Kernel32A1Blend(d, Sp32(s, k), P(k));
    });
    // Takes the source as it is and ignores both brightness and parameter. The same holds for the
    // full and saturating forms below, so the tinted draw states prove that their vector rows
    // ignore them too.
    add32("half", VectorOp::Half, [](uint32_t d, uint32_t s, const KernelContext&) { return Kernel32A2Half(d, s); });
    // Weights the source before the sum, so the destination keeps its full value. The subtraction
    // below prepares its source the same way.
    add32("add", VectorOp::Add, [](uint32_t d, uint32_t s, const KernelContext& k) {
      return Kernel32D1Add(d, Kernel32AddSource(Sp32(s, k), P(k)));
    });
    add32("add full", VectorOp::AddFull, [](uint32_t d, uint32_t s, const KernelContext&) { return Kernel32D2AddFull(d, s); });
    add32("add sat", VectorOp::AddSat, [](uint32_t d, uint32_t s, const KernelContext&) { return Kernel32D3AddFullMmx(d, s); });
    add32("subtract", VectorOp::Subtract, [](uint32_t d, uint32_t s, const KernelContext& k) {
      return Kernel32S1Subtract(d, Kernel32AddSource(Sp32(s, k), P(k)));
    });
    add32("sub full", VectorOp::SubFull, [](uint32_t d, uint32_t s, const KernelContext&) { return Kernel32S2SubtractFull(d, s); });
    add32("sub sat", VectorOp::SubSat, [](uint32_t d, uint32_t s, const KernelContext&) { return Kernel32S3SubtractFullMmx(d, s); });
    // NoWeight means the parameter has no influence here; only the brightness changes the source.
    add32("multiply", VectorOp::Multiply, [](uint32_t d, uint32_t s, const KernelContext& k) {
      return Kernel32M1Multiply(d, Sp32(s, k), NoWeight);
    });

    add16("copy", VectorOp::Copy, [](uint32_t, uint32_t s, const KernelContext&) { return Kernel16N1Copy(s); });
    add16("bright", VectorOp::Bright, [](uint32_t, uint32_t s, const KernelContext& k) {
      return Kernel16N2CopyBright(Kernel16Bright(s, k));
    });
    add16("half", VectorOp::Half, [](uint32_t d, uint32_t s, const KernelContext&) { return Kernel16A2Half(d, s); });
    // Passes the source untouched together with the context, so any use of the brightness or
    // parameter is left to the kernel, unlike the signed blend below, which gets a source already
    // brightened.
    add16("cube", VectorOp::Cube, [](uint32_t d, uint32_t s, const KernelContext& k) {
      return Kernel16A3CubeBlend(d, s, k);
    });
    add16("signed", VectorOp::Signed, [](uint32_t d, uint32_t s, const KernelContext& k) {
      return Kernel16A4SignedBlend(d, Sp16(s, k), k);
    });
    // The weight argument is NoWeight, so the draw's parameter can enter only through the context.
    add16("add", VectorOp::Add, [](uint32_t d, uint32_t s, const KernelContext& k) {
      return Kernel16D1Add(d, Kernel16AddSource(Sp16(s, k), NoWeight, k));
    });
    add16("subtract", VectorOp::Subtract, [](uint32_t d, uint32_t s, const KernelContext& k) {
      return Kernel16S1Subtract(d, Kernel16AddSource(Sp16(s, k), NoWeight, k));
    });
    add16("multiply", VectorOp::Multiply, [](uint32_t d, uint32_t s, const KernelContext& k) {
      return Kernel16M1Multiply(d, Sp16(s, k), NoWeight);
    });
    // The full add and subtract are the two 16-bit operations with a pair kernel, so their
    // reference is the paired walk. The single-pixel kernel passed beside it serves pixels that
    // have no partner.
    cases.push_back({"16 add full pairs" + tag, VectorOp::AddFull, false, keyed, pic, 2,
                     Paired16(keyed, Kernel16D2AddFullPair, Kernel16D2AddFull)});
    cases.push_back({"16 sub full pairs" + tag, VectorOp::SubFull, false, keyed, pic, 2,
                     Paired16(keyed, Kernel16S2SubtractFullPair, Kernel16S2SubtractFull)});
  }
  // Alpha sources, transparent flag on (skip 0, copy 255) and off.
  for (bool trans : {true, false}) {
    // The transparent flag selects a separate vector operation instead of a field of the frame, so
    // the two variants are registered as different cases.
    const VectorOp op = trans ? VectorOp::AlphaOver : VectorOp::AlphaWeight;
    const std::string tag = trans ? " alpha over" : " alpha weight";
    cases.push_back({"32" + tag, op, true, false, Picture::Alpha, 4,
                     [trans](uint8_t* d, const uint8_t* s, int n, uint32_t, const KernelContext&) {
                       for (int x = 0; x < n; ++x) {
                         uint32_t sc = Load32(s + x * 4), a = sc >> 24;
                         if (trans && a == 0) continue;
                         uint32_t dc = Load32(d + x * 4);
                         // Opaque pixels are copied only when the flag is on. With it off, alpha 0
                         // and 255 also pass through the weighted kernel, so a row that took a
                         // shortcut there would show any rounding difference.
                         Store32(d + x * 4, trans && a == 255
                                                ? Kernel32N1Copy(sc)
                                                : Kernel32N3WeightedCopy(dc, sc, AddWeight(NoWeight, a)));
                       }
                     }});
    cases.push_back({"16" + tag, op, false, false, Picture::Alpha, 4,
                     [trans](uint8_t* d, const uint8_t* s, int n, uint32_t, const KernelContext&) {
                       for (int x = 0; x < n; ++x) {
                         // For example, 0x0080F800 splits into alpha 0x80 = 128 and colour 0xF800.
                         // Masking with 0xFF removes the noise PicturePixel leaves in the top
                         // byte.
                         uint32_t v = Load32(s + x * 4), a = (v >> 16) & 0xFF, c = v & 0xFFFF;
                         if (trans && a == 0) continue;
                         uint32_t dc = Load16(d + x * 2);
                         Store16(d + x * 2, trans && a == 255
                                                ? Kernel16N1Copy(c)
                                                : Kernel16N3WeightedCopy(dc, c, AddWeight(NoWeight, a)));
                       }
                     }});
  }
  return cases;
}

// Draw states every case runs under: white and tinted brightness (255 in one
// byte, which is not the identity), p at its edges and in between.
struct DrawCase {
  int Param;
  uint32_t Bright;
};
const DrawCase kDraws[] = {{128, 0xFFFFFF}, {1, 0xFFFFFF}, {254, 0xFFFFFF}, {77, 0xFFFFFF},
                           {200, 0xFFFFFE}, {255, 0x40FF90}, {37, 0x000000}};

// A row of exactly n pixels in its own allocation.
struct Row {
  std::unique_ptr<uint8_t[]> Bytes;
  // The bytes start out undefined. The tests fill the row before reading it, or use it purely as
  // the output of the call under test.
  explicit Row(size_t size) : Bytes(new uint8_t[size]) {}
};

TEST_F(VectorLevels, SingleRowsMatchTheScalarKernels) {
  std::mt19937 random(1234);
  // Gathers widths at and around register multiples, so rows end with no pixels left over or with
  // only a few. In a 16-byte register four XRGB8888 pixels fit, so 131 leaves a tail of 3; eight
  // RGB565 pixels fit, so 17 leaves a tail of 1.
  const std::vector<int> widths = {1, 2, 3, 5, 7, 8, 9, 15, 16, 17, 31, 33, 47, 63, 64, 65, 97, 131};
  for (int level : Levels()) {
    ForceVectorLevelForTests(level);
    for (const RowCase& c : AllCases()) {
      const int db = c.Wide ? 4 : 2;
      for (const DrawCase& draw : kDraws) {
        // One context serves all widths of a draw state. The frame stores its address, so it has
        // to outlive each call made with it.
        const KernelContext k = MakeKernelContext(draw.Param, draw.Bright);
        for (int w : widths) {
          // The key: a value the picture holds (16-bit for RGB565).
          const uint32_t key = c.Wide ? 0x00FF00FFu : 0xF81Fu;
          Row src(static_cast<size_t>(w) * c.SourceBytes);
          Row dst(static_cast<size_t>(w) * db);
          std::vector<uint8_t> expect(static_cast<size_t>(w) * db);
          for (int x = 0; x < w; ++x) {
            uint32_t v = PicturePixel(random, c.Source, x, c.Wide, key);
            if (c.SourceBytes == 4) Store32(src.Bytes.get() + x * 4, v);
            else Store16(src.Bytes.get() + x * 2, v);
            // The destination gets noise in all its bits, the unused top byte of XRGB8888
            // included. The comparison covers that byte too, so a vector row must leave the same
            // value there as the scalar kernel.
            uint32_t dv = static_cast<uint32_t>(random());
            if (db == 4) Store32(dst.Bytes.get() + x * 4, dv);
            else Store16(dst.Bytes.get() + x * 2, dv);
          }
          // The reference needs its own copy of the old pixels, taken before either side draws,
          // because blends read the destination and skipped pixels keep it.
          std::memcpy(expect.data(), dst.Bytes.get(), expect.size());
          c.Reference(expect.data(), src.Bytes.get(), w, key, k);
          // The fields are destination and pitch, source and pitch, width, height, keyed, key and
          // context. Both pitches may be 0 because there is only one row.
          VectorFrame f{dst.Bytes.get(), 0, src.Bytes.get(), 0, w, 1, c.Keyed, key, &k};
          bool drawn = c.Wide ? VectorBlit32(c.Op, f) : VectorBlit16(c.Op, f);
          // The entry points return false when they leave the draw to the caller. Requiring true
          // here makes a missing vector row a failure; otherwise it would surface only as
          // unchanged pixels.
          ASSERT_TRUE(drawn) << c.Name;
          ASSERT_EQ(0, std::memcmp(expect.data(), dst.Bytes.get(), expect.size()))
              << c.Name << " level " << level << " width " << w << " p " << draw.Param
              << " bright " << std::hex << draw.Bright;
        }
      }
    }
  }
}

// Rectangles inside larger images: every start alignment of destination
// and source, odd widths, several rows; the bytes around the rectangle stay.
TEST_F(VectorLevels, RectanglesAtEveryAlignmentMatchAndStayInside) {
  std::mt19937 random(99);
  for (int level : Levels()) {
    ForceVectorLevelForTests(level);
    for (const RowCase& c : AllCases()) {
      const int db = c.Wide ? 4 : 2;
      const uint32_t key = c.Wide ? 0x00FF00FFu : 0xF81Fu;
      // The parameter runs from 1 to 254. About half the cases get a white brightness, since a
      // purely random colour would almost never be exactly 0xFFFFFF and that branch would go
      // untested.
      const KernelContext k = MakeKernelContext(1 + static_cast<int>(random() % 254),
                                                (random() & 1) ? 0xFFFFFFu : static_cast<uint32_t>(random()) & 0xFFFFFF);
      for (int dx = 0; dx < 16; ++dx) {
        const int sx = static_cast<int>(random() % 16);
        // Gives odd widths from 1 to 39, so the row ends inside a register whatever pixel it
        // starts on.
        const int w = 1 + 2 * static_cast<int>(random() % 20);  // odd
        const int h = 3;
        // Leaves room for the worst case: a start at column 15 and a width of 39 end at column 54,
        // inside the 56 of the image.
        const int imageW = 40 + 16;
        // The extra 2 and 6 bytes change the alignment from row to row. A 32-bit destination has a
        // pitch of 226 bytes, so each row starts two bytes further within a 16-byte block than the
        // one above.
        const ptrdiff_t dpitch = imageW * db + 2, spitch = imageW * c.SourceBytes + 6;
        // Two more rows than are drawn: one above and one below the rectangle, which must come out
        // unchanged.
        std::vector<uint8_t> dst(static_cast<size_t>(dpitch) * (h + 2));
        std::vector<uint8_t> src(static_cast<size_t>(spitch) * (h + 2));
        // Covers the padding and the spare rows as well. With noise there, a stray write is
        // unlikely to store the value that was already present.
        for (auto& b : dst) b = static_cast<uint8_t>(random());
        for (int y = 0; y < h + 2; ++y)
          for (int x = 0; x < imageW; ++x) {
            uint32_t v = PicturePixel(random, c.Source, x, c.Wide, key);
            uint8_t* p = src.data() + y * spitch + x * c.SourceBytes;
            if (c.SourceBytes == 4) Store32(p, v);
            else Store16(p, v);
          }
        std::vector<uint8_t> expect = dst;
        for (int y = 1; y <= h; ++y)
          c.Reference(expect.data() + y * dpitch + dx * db, src.data() + y * spitch + sx * c.SourceBytes,
                      w, key, k);
        // Starts at row 1, as the reference loop does, and passes real pitches, so this also tests
        // the step from one row to the next.
        VectorFrame f{dst.data() + dpitch + dx * db, dpitch, src.data() + spitch + sx * c.SourceBytes,
                      spitch, w, h, c.Keyed, key, &k};
        ASSERT_TRUE(c.Wide ? VectorBlit32(c.Op, f) : VectorBlit16(c.Op, f));
        // Compares the complete buffers, not just the rectangle, so a byte changed in the margins,
        // the padding or the spare rows fails the case.
        ASSERT_EQ(expect, dst) << c.Name << " level " << level << " dx " << dx << " sx " << sx
                               << " w " << w;
      }
    }
  }
}

// Flat colours: every fill row against its scalar kernel, with the colour as
// the source of each pixel and a white brightness (fills scale the colour
// before the row).
TEST_F(VectorLevels, FlatColourRowsMatchTheScalarKernels) {
  std::mt19937 random(17);
  struct FillCase {
    VectorOp Op;
    bool Wide;
    // A plain function pointer is enough because the lambdas in the table capture nothing. The
    // colour takes the place of the source pixel.
    uint32_t (*Pixel)(uint32_t d, uint32_t c, const KernelContext& k);
  };
  const FillCase cases[] = {
      {VectorOp::Copy, true, [](uint32_t, uint32_t c, const KernelContext&) { return c; }},
      {VectorOp::Copy, false, [](uint32_t, uint32_t c, const KernelContext&) { return c; }},
      {VectorOp::Blend, true, [](uint32_t d, uint32_t c, const KernelContext& k) { return Kernel32A1Blend(d, c, P(k)); }},
      {VectorOp::Add, true, [](uint32_t d, uint32_t c, const KernelContext& k) { return Kernel32D1Add(d, Kernel32AddSource(c, P(k))); }},
      {VectorOp::Subtract, true, [](uint32_t d, uint32_t c, const KernelContext& k) { return Kernel32S1Subtract(d, Kernel32AddSource(c, P(k))); }},
      {VectorOp::Multiply, true, [](uint32_t d, uint32_t c, const KernelContext&) { return Kernel32M1Multiply(d, c, NoWeight); }},
      {VectorOp::Signed, false, [](uint32_t d, uint32_t c, const KernelContext& k) { return Kernel16A4SignedBlend(d, c, k); }},
      {VectorOp::Add, false, [](uint32_t d, uint32_t c, const KernelContext& k) { return Kernel16D1Add(d, Kernel16AddSource(c, NoWeight, k)); }},
      {VectorOp::Subtract, false, [](uint32_t d, uint32_t c, const KernelContext& k) { return Kernel16S1Subtract(d, Kernel16AddSource(c, NoWeight, k)); }},
      {VectorOp::Multiply, false, [](uint32_t d, uint32_t c, const KernelContext&) { return Kernel16M1Multiply(d, c, NoWeight); }},
  };
  for (int level : Levels()) {
    ForceVectorLevelForTests(level);
    for (const FillCase& c : cases) {
      const int db = c.Wide ? 4 : 2;
      for (int round = 0; round < 40; ++round) {
        // The parameter runs from 1 to 255, so unlike the rectangle test this one also includes
        // full weight.
        const KernelContext k = MakeKernelContext(1 + static_cast<int>(random() % 255), 0xFFFFFF);
        const uint32_t colour = static_cast<uint32_t>(random()) & (c.Wide ? 0xFFFFFFFFu : 0xFFFFu);
        const int w = 1 + static_cast<int>(random() % 70), h = 1 + static_cast<int>(random() % 3);
        // Without padding the rows form one block, which lets the reference loop treat the image
        // as w * h consecutive pixels.
        const ptrdiff_t pitch = w * db;
        Row dst(static_cast<size_t>(pitch) * h);  // exactly the drawn pixels
        for (ptrdiff_t i = 0; i < pitch * h; ++i) dst.Bytes[i] = static_cast<uint8_t>(random());
        std::vector<uint8_t> expect(dst.Bytes.get(), dst.Bytes.get() + pitch * h);
        // Draws the expected image in place: each pixel is read once as the old destination and
        // then replaced by the kernel's result.
        for (int i = 0; i < w * h; ++i) {
          if (c.Wide) Store32(expect.data() + i * 4, c.Pixel(Load32(expect.data() + i * 4), colour, k));
          else Store16(expect.data() + i * 2, c.Pixel(Load16(expect.data() + i * 2), colour, k));
        }
        ASSERT_TRUE(c.Wide ? VectorFill32(c.Op, dst.Bytes.get(), pitch, w, h, colour, k)
                           : VectorFill16(c.Op, dst.Bytes.get(), pitch, w, h, colour, k));
        ASSERT_EQ(0, std::memcmp(expect.data(), dst.Bytes.get(), expect.size()))
            << static_cast<int>(c.Op) << (c.Wide ? " 32" : " 16") << " level " << level << " w " << w;
      }
    }
  }
}

// A 16-bit key above 0xFFFF matches no pixel, as in the scalar loops.
TEST_F(VectorLevels, WideKeyOnSixteenBitRowsSkipsNothing) {
  const KernelContext k = MakeKernelContext(255, 0xFFFFFF);
  for (int level : Levels()) {
    ForceVectorLevelForTests(level);
    // The source holds 0x1234 in every pixel and the key below is 0x11234. A row that cut the key
    // to 16 bits would match all 37 pixels, skip them and leave the destination at zero. With 37
    // pixels, both full registers and a tail are tested.
    std::vector<uint16_t> src(37, 0x1234), dst(37, 0x0000);
    VectorFrame f{reinterpret_cast<uint8_t*>(dst.data()), 0,
                  reinterpret_cast<const uint8_t*>(src.data()), 0, 37, 1, true, 0x11234u, &k};
    ASSERT_TRUE(VectorBlit16(VectorOp::Copy, f));
    EXPECT_EQ(src, dst);
  }
}

// The converting copy's rows against their formulas.
TEST_F(VectorLevels, ConvertingRowsMatchTheirFormulas) {
  std::mt19937 random(5);
  for (int level : Levels()) {
    ForceVectorLevelForTests(level);
    for (int n : {1, 3, 7, 8, 9, 16, 17, 33, 65}) {
      Row s16(static_cast<size_t>(n) * 2), d32(static_cast<size_t>(n) * 4);
      Row s32(static_cast<size_t>(n) * 4), d16(static_cast<size_t>(n) * 2);
      for (int x = 0; x < n; ++x) {
        // Both source rows are noise; for the 32-bit one that includes the unused top byte, which
        // the conversion to RGB565 has to drop.
        Store16(s16.Bytes.get() + x * 2, random());
        Store32(s32.Bytes.get() + x * 4, random());
      }
      ASSERT_TRUE(VectorConvert565To8888(d32.Bytes.get(), s16.Bytes.get(), n));
      ASSERT_TRUE(VectorConvert8888To565(d16.Bytes.get(), s32.Bytes.get(), n));
      for (int x = 0; x < n; ++x) {
        uint32_t p = Load16(s16.Bytes.get() + x * 2);
        // Shifts each channel to the top of its byte and leaves the low bits zero instead of
        // repeating the high ones. White 0xFFFF therefore becomes 0x00F8FCF8, not 0x00FFFFFF.
        EXPECT_EQ(((p & 0xF800u) << 8) | ((p & 0x7E0u) << 5) | ((p & 0x1Fu) << 3),
                  Load32(d32.Bytes.get() + x * 4));
        uint32_t q = Load32(s32.Bytes.get() + x * 4);
        // Cuts each channel without rounding: 0x00F8FCF8 gives 0xF800 | 0x07E0 | 0x001F = 0xFFFF,
        // and 0x00000007 gives 0.
        EXPECT_EQ(((q & 0xF80000u) >> 8) | ((q & 0xFC00u) >> 5) | ((q & 0xF8u) >> 3),
                  Load16(d16.Bytes.get() + x * 2));
      }
    }
  }
}

TEST_F(VectorLevels, ScalarLevelLeavesTheDrawToTheCaller) {
  ForceVectorLevelForTests(VectorLevelScalar);
  EXPECT_EQ(VectorLevelScalar, ActiveVectorLevel());
  const KernelContext k = MakeKernelContext(128, 0xFFFFFF);
  uint32_t d = 1, s = 2;
  VectorFrame f{reinterpret_cast<uint8_t*>(&d), 0, reinterpret_cast<const uint8_t*>(&s), 0, 1, 1,
                false, 0, &k};
  // A false result tells the caller to run its own scalar loop. The destination must still be
  // untouched then, or a blend would be applied twice; hence the test that d is still 1.
  EXPECT_FALSE(VectorBlit32(VectorOp::Half, f));
  EXPECT_EQ(1u, d);
}

}  // namespace

// ---- Whole draws: the same call at every level gives the scalar pixels ----

namespace {

// The destination after `draw` at each level, compared with the scalar one.
void ExpectSameAtEveryLevel(TestImage& dest, const std::function<void()>& draw,
                            const std::string& what) {
  // Keeps the pixels from before the draw. Each level has to start from them, because a blend
  // drawn over an earlier level's result would differ even if the rows were right.
  TestImage start(dest.Width(), dest.Height(), dest->ImageFormat);
  start.CopyFrom(dest);
  ForceVectorLevelForTests(VectorLevelScalar);
  // The callback runs once here and once for each level, so it may depend only on the
  // destination's pixels and on state that stays the same between runs.
  draw();
  TestImage scalar(dest.Width(), dest.Height(), dest->ImageFormat);
  scalar.CopyFrom(dest);
  for (int level = VectorLevelSse2; level <= MachineVectorLevel(); ++level) {
    // Puts the old pixels back before each level. After the last one the destination keeps that
    // level's result, so a test calling this again draws over an ever more mixed picture.
    dest.CopyFrom(start);
    ForceVectorLevelForTests(level);
    draw();
    // A failed ASSERT leaves only this helper: the calling test goes on, and the reset below is
    // skipped. The next call forces its own levels, and TearDown ends the forcing after the last
    // one.
    ASSERT_TRUE(dest.SamePixels(scalar)) << what << " level " << level;
  }
  ForceVectorLevelForTests(-1);
}

struct DrawState4 {
  int Mode;
  int Param;
  uint32_t Bright;
};
// Modes 1 to 3 come with the parameter at 255 and below it, modes 0 and 4 with white and tinted
// brightness, so a draw that chooses its row by these values takes either way.
const DrawState4 kModes[] = {{0, 0, 0xFFFFFF},   {0, 0, 0x80FFC0},   {1, 128, 0xFFFFFF},
                             {1, 77, 0xFFFFFF},  {1, 200, 0x40C0FF}, {2, 255, 0xFFFFFF},
                             {2, 99, 0xFFFFFE},  {3, 255, 0xFFFFFF}, {3, 13, 0xFFFFFF},
                             {4, 0, 0xFFFFFF},   {4, 0, 0xC0C0C0},   {1, 255, 0xFFFFFF}};

// Sources of every kind drawn through the same test: plain, keyed, alpha.
struct SourceKind {
  const char* Name;
  int AlphaFlag;
  // Says whether FillSource plants key pixels. The test images get a key colour in every kind, so
  // a draw of a plain source also runs with a key that was not planted.
  bool Keys;
};
const SourceKind kSources[] = {{"plain", 0, false}, {"keyed", 0, true}, {"alpha", 1, false}};

void FillSource(TestImage& src, std::mt19937& random, bool wide, bool alpha, bool keys) {
  for (int y = 0; y < src.Height(); ++y)
    for (int x = 0; x < src.Width(); ++x) {
      uint32_t v = static_cast<uint32_t>(random());
      if (alpha) {
        // Alpha changes every three columns with a period of nine: 0 in columns 0 to 2, 255 in 3
        // to 5, random in 6 to 8. Runs this short put several kinds of pixel into one register.
        uint32_t a = (x / 3) % 3 == 0 ? 0u : ((x / 3) % 3 == 1 ? 255u : v >> 24);
        v = wide ? (v & 0xFFFFFFu) | (a << 24) : (v & 0xFFFFu) | (a << 16);
      } else if (!wide) {
        v &= 0xFFFF;
      }
      // Key pixels form blocks of four that move with the row: columns 0 to 3 in row 0, 8 to 11 in
      // row 1, 4 to 7 in row 2. About one in five of the remaining pixels is a key as well, which
      // breaks up the opaque stretches.
      if (keys && ((x / 4 + y) % 3 == 0 || random() % 5 == 0)) v = src->TransColor;
      src.Set(x, y, v);
    }
}

}  // namespace

TEST_F(VectorLevels, TexturedTrianglesMatchAtEveryLevel) {
  std::mt19937 random(31);
  for (int format : {MEMIMGFormatXRGB8888, MEMIMGFormatRGB565}) {
    const bool wide = format == MEMIMGFormatXRGB8888;
    for (const SourceKind& kind : kSources) {
      // The key is given in the image's own format. FillSource reads it back from TransColor, so
      // the image has to exist before it can be filled.
      TestImage src(45, 29, format, 0, kind.AlphaFlag, wide ? 0x00123456u : 0x1234u);
      FillSource(src, random, wide, kind.AlphaFlag != 0, kind.Keys);
      TestImage dest(61, 47, format);
      dest.FillRandom(random, wide ? 0xFFFFFFFFu : 0xFFFFu);
      for (const DrawState4& m : kModes) {
        for (int trans : {0, 1}) {
          // Clip areas cutting every edge; texel offsets that put part of
          // the span outside the source on either side.
          const RECT clip = {static_cast<LONG>(random() % 9), static_cast<LONG>(random() % 7),
                             static_cast<LONG>(50 + random() % 12), static_cast<LONG>(40 + random() % 8)};
          // The state is set once, outside the repeated callback, so the scalar run and every
          // level draw with the same mode, colour and clip area.
          SetDrawStateForTest(m.Mode, m.Param, m.Bright, clip);
          const int x0 = -6 + static_cast<int>(random() % 12), y0 = -4 + static_cast<int>(random() % 8);
          const int du = -7 + static_cast<int>(random() % 14), dv = -5 + static_cast<int>(random() % 10);
          const int w = 50 + static_cast<int>(random() % 15), h = 35 + static_cast<int>(random() % 12);
          // Texture coordinates are the screen position plus one offset, so each step of a pixel
          // is a step of a texel. This triangle and the next share the edge from the top right to
          // the bottom left corner and together cover a rectangle.
          const TriangleVertex a[3] = {{x0, y0, x0 + du, y0 + dv},
                                       {x0 + w, y0, x0 + w + du, y0 + dv},
                                       {x0, y0 + h, x0 + du, y0 + h + dv}};
          const TriangleVertex b[3] = {{x0 + w, y0, x0 + w + du, y0 + dv},
                                       {x0, y0 + h, x0 + du, y0 + h + dv},
                                       {x0 + w, y0 + h, x0 + w + du, y0 + h + dv}};
          // Scaled and rotated mappings gather their texels; part of the
          // rotated one lies outside the source.
          const TriangleVertex c[3] = {{x0, y0, 0, 0}, {x0 + w, y0, 45, 0}, {x0, y0 + h, 0, 29}};
          // Along a row both U and V change, so neighbouring pixels take texels from different
          // source rows.
          const TriangleVertex e[3] = {{x0, y0, 10, -3}, {x0 + w, y0 + 5, 40, 20},
                                       {x0 + 3, y0 + h, -8, 30}};
          // Enlarged exactly twice: each texel on two pixels, from either
          // pixel of a pair at the clip area's edge.
          const TriangleVertex g[3] = {{x0, y0, 1, 1}, {x0 + 60, y0, 31, 1}, {x0, y0 + 40, 1, 21}};
          ExpectSameAtEveryLevel(
              dest,
              [&] {
                // All five triangles go onto one destination inside a single comparison, so where
                // they overlap the later ones blend with what the earlier ones left.
                RasterizeTriangleMEMIMG(dest.Get(), src.Get(), a, trans, nullptr, 0);
                RasterizeTriangleMEMIMG(dest.Get(), src.Get(), b, trans, nullptr, 0);
                RasterizeTriangleMEMIMG(dest.Get(), src.Get(), c, trans, nullptr, 0);
                RasterizeTriangleMEMIMG(dest.Get(), src.Get(), e, trans, nullptr, 0);
                RasterizeTriangleMEMIMG(dest.Get(), src.Get(), g, trans, nullptr, 0);
              },
              std::string("triangles ") + kind.Name + (wide ? " 32" : " 16") + " mode " +
                  std::to_string(m.Mode) + " p " + std::to_string(m.Param) + " trans " +
                  std::to_string(trans));
        }
      }
    }
  }
}

// Four-corner draws: the one-pass rows of a plain, brightened or keyed copy
// against the two triangles drawn one after the other at the scalar level,
// on quads that move the texture (cut by the clip area and by the source's
// edges), whole screens of unpadded rows (with a source of the same or of
// wider rows), one taller than the stack's rows, scaled quads, and quads
// the one pass must leave to the two triangles (blends, an alpha source,
// triangles mapping the texture differently, turned textures).
TEST_F(VectorLevels, FourCornerDrawsMatchTheirTwoTriangles) {
  std::mt19937 random(47);
  const DrawState4 states[] = {{0, 0, 0xFFFFFF}, {0, 0, 0x80FFC0}, {1, 255, 0xFFFFFF},
                               {1, 128, 0xFFFFFF}, {2, 255, 0xFFFFFF}};
  struct Size {
    int W, H, SourceW;
  };
  for (int format : {MEMIMGFormatXRGB8888, MEMIMGFormatRGB565}) {
    const bool wide = format == MEMIMGFormatXRGB8888;
    for (const SourceKind& kind : kSources) {
      for (const Size size : {Size{61, 47, 61}, Size{64, 40, 64}, Size{64, 40, 80}, Size{8, 1500, 8}}) {
        TestImage src(size.SourceW, size.H, format, 0, kind.AlphaFlag, wide ? 0x00123456u : 0x1234u);
        FillSource(src, random, wide, kind.AlphaFlag != 0, kind.Keys);
        TestImage dest(size.W, size.H, format);
        dest.FillRandom(random, wide ? 0xFFFFFFFFu : 0xFFFFu);
        const int w = size.W, h = size.H;
        for (const DrawState4& m : states) {
          for (int trans : {0, 1}) {
            const bool whole = random() % 2 == 0;
            // Half of the draws use the full image as clip area, which whole-screen quads need to
            // stay uncut. The others lose up to 8 columns and 6 rows at each side.
            const RECT clip = whole ? RECT{0, 0, w, h}
                                    : RECT{static_cast<LONG>(random() % 9), static_cast<LONG>(random() % 7),
                                           static_cast<LONG>(w - random() % 9), static_cast<LONG>(h - random() % 7)};
            SetDrawStateForTest(m.Mode, m.Param, m.Bright, clip);
            const int x0 = -6 + static_cast<int>(random() % 12), y0 = -4 + static_cast<int>(random() % 8);
            const int du = -7 + static_cast<int>(random() % 14), dv = -5 + static_cast<int>(random() % 10);
            const int qw = w - 5 + static_cast<int>(random() % 10), qh = h - 5 + static_cast<int>(random() % 10);
            // Ties the texture to the screen by one offset, so a quad of any shape made with it
            // maps one texel to each pixel, the same way in both its triangles.
            auto moved = [&](int x, int y) { return TriangleVertex{x, y, x + du, y + dv}; };
            const TriangleVertex screen[4] = {{0, 0, 0, 0}, {w, 0, w, 0}, {0, h, 0, h}, {w, h, w, h}};
            const TriangleVertex shifted[4] = {moved(x0, y0), moved(x0 + qw, y0), moved(x0, y0 + qh),
                                               moved(x0 + qw, y0 + qh)};
            // The top edge lies 9 pixels further right than the bottom one, and the right side is
            // 3 pixels lower than the left. The texture mapping stays one to one; only the outline
            // is slanted.
            const TriangleVertex sheared[4] = {moved(x0 + 9, y0), moved(x0 + qw + 9, y0 + 3),
                                               moved(x0, y0 + qh), moved(x0 + qw, y0 + qh + 3)};
            TriangleVertex twoOffsets[4] = {shifted[0], shifted[1], shifted[2], shifted[3]};
            // Moves the last corner by one texel. Only the triangle that has this corner changes
            // its mapping, so the two halves no longer agree and cannot share one pass.
            twoOffsets[3].U += 1;
            // Scaled: the texture's half over the whole screen (one mapping
            // for both triangles), and over a quad of any size (the
            // triangles' rounded steps may part); turned: the column table
            // does not apply.
            const int tw = size.SourceW / 2, th = h / 2;
            const TriangleVertex enlarged[4] = {{0, 0, 0, 0}, {w, 0, tw, 0}, {0, h, 0, th}, {w, h, tw, th}};
            // About two pixels per texel across and three down. The integer divisions make the
            // ratio inexact: a width of 61 maps to 30 texels.
            const TriangleVertex scaled[4] = {{x0, y0, 1, 1}, {x0 + qw, y0, 1 + qw / 2, 1},
                                              {x0, y0 + qh, 1, 1 + qh / 3},
                                              {x0 + qw, y0 + qh, 1 + qw / 2, 1 + qh / 3}};
            // The fourth corner is the sum of the two edge steps, 20 - 5 = 15 and 5 + 20 = 25, so
            // both triangles follow one mapping. V still changes along a row, by 5 texels in 40
            // pixels.
            const TriangleVertex turned[4] = {{x0, y0, 0, 0}, {x0 + 40, y0, 20, 5},
                                              {x0, y0 + 40, -5, 20}, {x0 + 40, y0 + 40, 15, 25}};
            // The cast turns the one array that is not const into the same pointer type as the
            // others, because a braced list in a range-for needs a single element type.
            for (const TriangleVertex* quad : {screen, shifted, sheared,
                                               static_cast<const TriangleVertex*>(twoOffsets),
                                               enlarged, scaled, turned}) {
              ExpectSameAtEveryLevel(
                  dest, [&] { RasterizeQuadMEMIMG(dest.Get(), src.Get(), quad, trans, nullptr, 0); },
                  std::string("quad ") + kind.Name + (wide ? " 32 " : " 16 ") +
                      std::to_string(w) + "x" + std::to_string(h) + " from " +
                      std::to_string(size.SourceW) + " mode " +
                      std::to_string(m.Mode) + " p " + std::to_string(m.Param) + " trans " +
                      std::to_string(trans) + " corner " + std::to_string(quad[0].X));
            }
          }
        }
      }
    }
  }
}

TEST_F(VectorLevels, FlatTrianglesMatchAtEveryLevel) {
  std::mt19937 random(41);
  for (int format : {MEMIMGFormatXRGB8888, MEMIMGFormatRGB565}) {
    const bool wide = format == MEMIMGFormatXRGB8888;
    TestImage dest(53, 41, format);
    dest.FillRandom(random, wide ? 0xFFFFFFFFu : 0xFFFFu);
    for (const DrawState4& m : kModes) {
      const RECT clip = {static_cast<LONG>(random() % 6), static_cast<LONG>(random() % 6),
                         static_cast<LONG>(45 + random() % 9), static_cast<LONG>(33 + random() % 9)};
      SetDrawStateForTest(m.Mode, m.Param, m.Bright, clip);
      const uint32_t colour = static_cast<uint32_t>(random()) & (wide ? 0xFFFFFFFFu : 0xFFFFu);
      // The first triangle leaves the 53 by 41 image on all four sides, so each edge is clipped.
      // The second has all its corners inside the image.
      const TriangleVertex a[3] = {{-5, 3, 0, 0}, {57, -4, 0, 0}, {20, 46, 0, 0}};
      const TriangleVertex b[3] = {{2, 2, 0, 0}, {9, 30, 0, 0}, {50, 17, 0, 0}};
      ExpectSameAtEveryLevel(
          dest,
          [&] {
            // Without a source image the last argument supplies the colour, and the texture
            // coordinates in the corners stay at zero.
            RasterizeTriangleMEMIMG(dest.Get(), nullptr, a, 0, nullptr, colour);
            RasterizeTriangleMEMIMG(dest.Get(), nullptr, b, 0, nullptr, colour);
          },
          std::string("flat triangles ") + (wide ? "32" : "16") + " mode " + std::to_string(m.Mode));
    }
  }
}

TEST_F(VectorLevels, ConvertingCopiesMatchAtEveryLevel) {
  std::mt19937 random(43);
  for (bool toWide : {true, false}) {
    const int destFormat = toWide ? MEMIMGFormatXRGB8888 : MEMIMGFormatRGB565;
    const int srcFormat = toWide ? MEMIMGFormatRGB565 : MEMIMGFormatXRGB8888;
    TestImage src(57, 9, srcFormat);
    src.FillRandom(random, toWide ? 0xFFFFu : 0xFFFFFFFFu);
    TestImage dest(61, 11, destFormat);
    dest.FillRandom(random, toWide ? 0xFFFFFFFFu : 0xFFFFu);
    for (int round = 0; round < 20; ++round) {
      const LONG left = static_cast<LONG>(random() % 17), top = static_cast<LONG>(random() % 4);
      // Keeps the copy inside both images: the right edge is at most 16 + 40 = 56 of 57 source
      // columns and the bottom at most 8 of 9 rows. In the destination the copy ends at column 56
      // of 61 and row 9 of 11 at the latest.
      const RECT r = {left, top, left + 1 + static_cast<LONG>(random() % 40), top + 5};
      const int dx = static_cast<int>(random() % 17), dy = static_cast<int>(random() % 5);
      ExpectSameAtEveryLevel(
          dest,
          [&] {
            ConvertColorBlt(dest->Pixels, dest->Pitch, LookupMEMIMGColorFormat(destFormat, 0, 0),
                            src->Pixels, src->Pitch, LookupMEMIMGColorFormat(srcFormat, 0, 0),
                            nullptr, 0, nullptr, dx, dy, &r, 0, 0, 0, 0, 0, 0, 0);
          },
          toWide ? "565 to 8888" : "8888 to 565");
    }
  }
}

TEST_F(VectorLevels, BlitsMatchAtEveryLevel) {
  std::mt19937 random(47);
  for (int format : {MEMIMGFormatXRGB8888, MEMIMGFormatRGB565}) {
    const bool wide = format == MEMIMGFormatXRGB8888;
    for (const SourceKind& kind : kSources) {
      // Odd sizes; a run table for the whole-image path.
      TestImage src(37, 13, format, 0, kind.AlphaFlag, wide ? 0x00123456u : 0x1234u, 1);
      FillSource(src, random, wide, kind.AlphaFlag != 0, kind.Keys);
      TestImage dest(51, 23, format);
      dest.FillRandom(random, wide ? 0xFFFFFFFFu : 0xFFFFu);
      for (const DrawState4& m : kModes) {
        for (int trans : {0, 1, 2}) {
          for (int place = 0; place < 4; ++place) {
            // FillSource wrote the pixels after the image was made, so the run table has to be
            // built from them before a draw may follow it.
            if (src->RunTable) BuildMEMIMGRunTable(src.Get());
            const RECT clip = {static_cast<LONG>(random() % 5), static_cast<LONG>(random() % 4),
                               static_cast<LONG>(44 + random() % 8), static_cast<LONG>(18 + random() % 6)};
            SetDrawStateForTest(m.Mode, m.Param, m.Bright, clip);
            // Inside, and cut at each side.
            const int x = place == 0 ? 7 : -9 + static_cast<int>(random() % 40);
            const int y = place == 0 ? 5 : -6 + static_cast<int>(random() % 20);
            ExpectSameAtEveryLevel(
                dest, [&] { BlitMEMIMG(dest.Get(), src.Get(), x, y, trans, nullptr); },
                std::string("blit ") + kind.Name + (wide ? " 32" : " 16") + " mode " +
                    std::to_string(m.Mode) + " p " + std::to_string(m.Param) + " trans " +
                    std::to_string(trans) + " at " + std::to_string(x) + "," + std::to_string(y));
          }
        }
      }
    }
  }
}

TEST_F(VectorLevels, StretchedBlitsMatchAtEveryLevel) {
  std::mt19937 random(53);
  for (int format : {MEMIMGFormatXRGB8888, MEMIMGFormatRGB565}) {
    const bool wide = format == MEMIMGFormatXRGB8888;
    for (const SourceKind& kind : kSources) {
      TestImage src(19, 11, format, 0, kind.AlphaFlag, wide ? 0x00123456u : 0x1234u);
      FillSource(src, random, wide, kind.AlphaFlag != 0, kind.Keys);
      TestImage dest(67, 43, format);
      dest.FillRandom(random, wide ? 0xFFFFFFFFu : 0xFFFFu);
      for (const DrawState4& m : kModes) {
        for (int trans : {0, 1}) {
          const RECT clip = {static_cast<LONG>(random() % 6), static_cast<LONG>(random() % 6),
                             static_cast<LONG>(55 + random() % 12), static_cast<LONG>(33 + random() % 10)};
          SetDrawStateForTest(m.Mode, m.Param, m.Bright, clip);
          // Enlarged, shrunk (by exactly 2 as well), mirrored and cut.
          const RECT rects[] = {{-3, -2, 57, 39}, {4, 3, 13, 8}, {60, 40, 2, 1}, {0, 0, 38, 22},
                                {10, 30, 29, 2}, {-20, 5, 70, 44}};
          for (const RECT& r : rects) {
            ExpectSameAtEveryLevel(
                dest, [&] { StretchBlitMEMIMG(dest.Get(), src.Get(), &r, trans, nullptr); },
                std::string("stretch ") + kind.Name + (wide ? " 32" : " 16") + " mode " +
                    std::to_string(m.Mode) + " trans " + std::to_string(trans) + " rect " +
                    std::to_string(r.left) + "," + std::to_string(r.top) + "," +
                    std::to_string(r.right) + "," + std::to_string(r.bottom));
          }
        }
      }
    }
  }
}

TEST_F(VectorLevels, FilledRectanglesMatchAtEveryLevel) {
  std::mt19937 random(59);
  for (int format : {MEMIMGFormatXRGB8888, MEMIMGFormatRGB565}) {
    const bool wide = format == MEMIMGFormatXRGB8888;
    TestImage dest(45, 17, format);
    dest.FillRandom(random, wide ? 0xFFFFFFFFu : 0xFFFFu);
    for (const DrawState4& m : kModes) {
      const RECT clip = {static_cast<LONG>(random() % 4), static_cast<LONG>(random() % 4),
                         static_cast<LONG>(38 + random() % 7), static_cast<LONG>(12 + random() % 5)};
      SetDrawStateForTest(m.Mode, m.Param, m.Bright, clip);
      const uint32_t colour = static_cast<uint32_t>(random()) & (wide ? 0xFFFFFFFFu : 0xFFFFu);
      // The cast to LONG comes before the subtraction because random() is unsigned, and 0 - 3
      // would wrap around. The rectangle starts between column -3 and 6 and may end past the
      // image, but its right edge stays beyond its left one.
      const RECT r = {static_cast<LONG>(random() % 10) - 3, static_cast<LONG>(random() % 5) - 2,
                      static_cast<LONG>(20 + random() % 30), static_cast<LONG>(8 + random() % 12)};
      ExpectSameAtEveryLevel(dest, [&] { BlendFillRectMEMIMG(dest.Get(), &r, colour); },
                             std::string("fill ") + (wide ? "32" : "16") + " mode " +
                                 std::to_string(m.Mode));
    }
  }
}

// Shrinking by exactly two (the every-second-pixel rows) and by four, cut
// by the clip area on every side, for sources of every kind.
TEST_F(VectorLevels, ShrinkingStretchesMatchAtEveryLevel) {
  std::mt19937 random(61);
  for (int format : {MEMIMGFormatXRGB8888, MEMIMGFormatRGB565}) {
    const bool wide = format == MEMIMGFormatXRGB8888;
    for (const SourceKind& kind : kSources) {
      TestImage src(70, 21, format, 0, kind.AlphaFlag, wide ? 0x00123456u : 0x1234u);
      FillSource(src, random, wide, kind.AlphaFlag != 0, kind.Keys);
      TestImage dest(41, 17, format);
      dest.FillRandom(random, wide ? 0xFFFFFFFFu : 0xFFFFu);
      for (const DrawState4& m : kModes) {
        for (int trans : {0, 1}) {
          const RECT clip = {static_cast<LONG>(random() % 4), static_cast<LONG>(random() % 3),
                             static_cast<LONG>(36 + random() % 6), static_cast<LONG>(14 + random() % 4)};
          SetDrawStateForTest(m.Mode, m.Param, m.Bright, clip);
          // The source is 70 pixels wide, so the three rectangles 35 wide take exactly every
          // second pixel across. {-3, 1, 32, 12} loses its left columns, and {38, 0, 3, 11} does
          // the same walk mirrored.
          const RECT rects[] = {{0, 0, 35, 11}, {-3, 1, 32, 12}, {2, 2, 20, 8}, {38, 0, 3, 11}};
          for (const RECT& r : rects) {
            ExpectSameAtEveryLevel(
                dest, [&] { StretchBlitMEMIMG(dest.Get(), src.Get(), &r, trans, nullptr); },
                std::string("shrink ") + kind.Name + (wide ? " 32" : " 16") + " mode " +
                    std::to_string(m.Mode) + " trans " + std::to_string(trans) + " rect " +
                    std::to_string(r.left) + "," + std::to_string(r.right));
          }
        }
      }
    }
  }
}

// A large fill starting off any alignment writes exactly its pixels.
TEST_F(VectorLevels, LargeFillsWriteExactlyTheirPixels) {
  const KernelContext k = MakeKernelContext(255, 0xFFFFFF);
  for (int level : Levels()) {
    ForceVectorLevelForTests(level);
    for (int bytes : {4, 2}) {
      // Chooses the height so that the pixels fill just over 5 MiB in either format: 874 rows at
      // four bytes and 1747 at two.
      const int w = 1501, h = (5 << 20) / (1501 * bytes) + 1;
      // A gap of three pixels after each row must survive the fill. It is a whole number of
      // pixels, which the calculation of the expected byte below depends on.
      const ptrdiff_t pitch = (w + 3) * bytes;
      // The value 0xAB marks untouched bytes. The 64 bytes at the end catch a store running past
      // the last row.
      std::vector<uint8_t> image(static_cast<size_t>(pitch) * h + 64, 0xAB);
      uint8_t* first = image.data() + 6;  // not aligned to a register
      const uint32_t colour = bytes == 4 ? 0x12345678u : 0x9ABCu;
      ASSERT_TRUE(bytes == 4 ? VectorFill32(VectorOp::Copy, first, pitch, w, h, colour, k)
                             : VectorFill16(VectorOp::Copy, first, pitch, w, h, colour, k));
      for (size_t i = 0; i < image.size(); ++i) {
        const ptrdiff_t offset = static_cast<ptrdiff_t>(i) - 6;
        // A byte belongs to the fill when it lies in one of the h rows and before the gap. The
        // test for a negative offset comes first, because the six bytes ahead of the start give
        // offsets -6 to -1.
        const bool inside = offset >= 0 && offset / pitch < h && offset % pitch < w * bytes;
        // Takes the colour's bytes from the lowest up, as they lie in little-endian memory:
        // 0x12345678 is expected as 78, 56, 34, 12.
        const uint8_t want = inside ? static_cast<uint8_t>(colour >> (8 * (offset % bytes))) : 0xAB;
        ASSERT_EQ(want, image[i]) << "byte " << i << " level " << level << " bytes " << bytes;
      }
    }
  }
}

// Run tables of short and long runs (longer than a code holds) at several
// widths, for every row a run-table draw takes.
TEST_F(VectorLevels, RunTableBlitsMatchAtEveryLevel) {
  std::mt19937 random(67);
  for (int format : {MEMIMGFormatXRGB8888, MEMIMGFormatRGB565}) {
    const bool wide = format == MEMIMGFormatXRGB8888;
    const uint32_t key = wide ? 0x00123456u : 0x1234u;
    for (const SourceKind& kind : kSources) {
      for (int width : {1, 2, 7, 33, 64, 65, 130, 301}) {
        TestImage src(width, 5, format, 0, kind.AlphaFlag, key, 1);
        for (int y = 0; y < src.Height(); ++y) {
          for (int x = 0; x < src.Width();) {
            const int run = 1 + static_cast<int>(random() % 150);
            // One kind is drawn for the whole run, so neighbouring pixels stay alike for up to 150
            // pixels. A run stops at the end of the row, and the next row draws a new one.
            const int what = static_cast<int>(random() % 3);  // transparent, opaque, between
            for (int i = 0; i < run && x < src.Width(); ++i, ++x) {
              uint32_t v = static_cast<uint32_t>(random());
              if (kind.AlphaFlag) {
                // The third kind gives alpha 1 to 254, so it cannot produce 0 or 255 and break up
                // a run with a pixel of another kind.
                const uint32_t a = what == 0 ? 0u : what == 1 ? 255u : 1 + (v >> 24) % 254;
                v = wide ? (v & 0xFFFFFFu) | (a << 24) : (v & 0xFFFFu) | (a << 16);
              } else {
                if (!wide) v &= 0xFFFF;
                if (kind.Keys && what == 0) v = key;
              }
              src.Set(x, y, v);
            }
          }
        }
        // Must follow the loop above, since the table describes the pixels as they are when it is
        // built. They do not change again, so one table serves all the draw modes.
        BuildMEMIMGRunTable(src.Get());
        TestImage dest(width + 9, 9, format);
        dest.FillRandom(random, wide ? 0xFFFFFFFFu : 0xFFFFu);
        for (const DrawState4& m : kModes) {
          // The clip area is the whole destination and the image lands at 4, 2 with room to spare,
          // so the run table is walked without cutting.
          SetDrawStateForTest(m.Mode, m.Param, m.Bright, RECT{0, 0, width + 9, 9});
          ExpectSameAtEveryLevel(
              dest, [&] { BlitMEMIMG(dest.Get(), src.Get(), 4, 2, 1, nullptr); },
              std::string("run table ") + kind.Name + (wide ? " 32" : " 16") + " width " +
                  std::to_string(width) + " mode " + std::to_string(m.Mode) + " p " +
                  std::to_string(m.Param));
        }
      }
    }
  }
}

// Plain copies of every length (register moves with an overlapping last one,
// the C library's copy for long rows), rows back to back or apart: exactly
// the source bytes, nothing beside them.
TEST_F(VectorLevels, PlainCopiesOfEveryLengthStayInside) {
  std::mt19937 random(71);
  const KernelContext k = MakeKernelContext(255, 0xFFFFFF);
  for (int level : Levels()) {
    ForceVectorLevelForTests(level);
    for (int bytes : {4, 2}) {
      for (int n : {1, 2, 3, 7, 8, 9, 16, 17, 31, 32, 33, 48, 64, 65, 96, 128, 129, 1000, 4097, 9000}) {
        for (bool apart : {false, true}) {
          const int h = 3;
          const ptrdiff_t rowBytes = static_cast<ptrdiff_t>(n) * bytes;
          // Rows apart get a gap of two pixels and two bytes. For four-byte pixels that is 10
          // bytes, so the alignment changes with each row; back-to-back rows have no gap at all.
          const ptrdiff_t pitch = apart ? rowBytes + 2 * bytes + 2 : rowBytes;
          const ptrdiff_t margin = 40;
          // Ends with the last pixel of the last row, without that row's padding, so a read past
          // it leaves the allocation.
          Row src(static_cast<size_t>(pitch * (h - 1) + rowBytes));
          std::vector<uint8_t> dst(static_cast<size_t>(pitch * (h - 1) + rowBytes + 2 * margin));
          for (ptrdiff_t i = 0; i < pitch * (h - 1) + rowBytes; ++i) src.Bytes[i] = static_cast<uint8_t>(random());
          for (auto& b : dst) b = static_cast<uint8_t>(random());
          std::vector<uint8_t> expect = dst;
          for (int y = 0; y < h; ++y) {
            // Copies only the pixels. The gaps in the expected image keep the destination's own
            // noise, so a copy that carried the source's padding along would fail.
            std::memcpy(expect.data() + margin + y * pitch, src.Bytes.get() + y * pitch,
                        static_cast<size_t>(rowBytes));
          }
          VectorFrame f{dst.data() + margin, pitch, src.Bytes.get(), pitch, n, h, false, 0, &k};
          ASSERT_TRUE(bytes == 4 ? VectorBlit32(VectorOp::Copy, f) : VectorBlit16(VectorOp::Copy, f));
          ASSERT_EQ(expect, dst) << "level " << level << " bytes " << bytes << " n " << n
                                 << (apart ? " apart" : " back to back");
        }
      }
    }
  }
}

// Spans longer than a batch gathers at once, and more spans than a batch
// holds, for each mapping (one texel per pixel, scaled, rotated).
TEST_F(VectorLevels, LongAndManySpansMatchAtEveryLevel) {
  std::mt19937 random(73);
  for (int format : {MEMIMGFormatXRGB8888, MEMIMGFormatRGB565}) {
    const bool wide = format == MEMIMGFormatXRGB8888;
    const uint32_t key = wide ? 0x00123456u : 0x1234u;
    for (bool longSpans : {true, false}) {
      // The long shape has rows of 4700 pixels in only 4 rows, the other 300 short rows. One
      // strains the length of a span, the other the number of spans.
      const int w = longSpans ? 4700 : 30, h = longSpans ? 4 : 300;
      TestImage src(w, h, format, 0, 0, key);
      FillSource(src, random, wide, false, true);
      TestImage dest(w, h, format);
      dest.FillRandom(random, wide ? 0xFFFFFFFFu : 0xFFFFu);
      const DrawState4 draws[] = {{0, 0, 0xFFFFFF}, {1, 100, 0xFFFFFF}};
      for (const DrawState4& m : draws) {
        for (int trans : {0, 1}) {
          // The clip area covers the full image, so spans are not shortened by it and the first
          // row of the unit triangle runs nearly the whole width.
          SetDrawStateForTest(m.Mode, m.Param, m.Bright, RECT{0, 0, w, h});
          const TriangleVertex unit[3] = {{0, 0, 0, 0}, {w, 0, w, 0}, {0, h, 0, h}};
          const TriangleVertex scaled[3] = {{w, 0, w / 2, 0}, {0, h, 0, h / 2}, {w, h, w / 2, h / 2}};
          // V changes along the row as well, so the texels of a single span come from several
          // source rows.
          const TriangleVertex rotated[3] = {{0, 0, 1, 0}, {w, 1, w - 1, h - 1}, {1, h, 0, h - 2}};
          ExpectSameAtEveryLevel(
              dest,
              [&] {
                RasterizeTriangleMEMIMG(dest.Get(), src.Get(), unit, trans, nullptr, 0);
                RasterizeTriangleMEMIMG(dest.Get(), src.Get(), scaled, trans, nullptr, 0);
                RasterizeTriangleMEMIMG(dest.Get(), src.Get(), rotated, trans, nullptr, 0);
              },
              std::string(longSpans ? "long" : "many") + " spans" + (wide ? " 32" : " 16") +
                  " mode " + std::to_string(m.Mode) + " trans " + std::to_string(trans));
        }
      }
    }
  }
}

// A source whose last texel ends its memory, a page nobody may read right
// after it: the gathers of a scaled triangle and of a stretch read two bytes
// past a 16-bit texel, and must not there.
TEST_F(VectorLevels, GathersStopAtTheEndOfTheSource) {
  const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  std::mt19937 random(79);
  for (int format : {MEMIMGFormatRGB565, MEMIMGFormatXRGB8888}) {
    const bool wide = format == MEMIMGFormatXRGB8888;
    const int w = 40, h = 9, bytes = wide ? 4 : 2, pitch = w * bytes;
    const size_t size = static_cast<size_t>(pitch) * h;
    // Rounds up to whole pages. With pages of 4096 bytes, the 40 * 2 * 9 = 720 bytes of the RGB565
    // image take one page.
    const size_t mapped = (size + page - 1) / page * page;
    void* region = mmap(nullptr, mapped + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(MAP_FAILED, region);
    uint8_t* base = static_cast<uint8_t*>(region);
    // The mapping is one page longer than the pixels need, and that last page loses all access, so
    // even a one-byte read past the image stops the process.
    ASSERT_EQ(0, mprotect(base + mapped, page, PROT_NONE));
    MEMIMG src;
    std::memset(&src, 0, sizeof src);
    // Places the image at the end of the readable pages, not at their start: with 720 bytes in a
    // 4096-byte page it begins at byte 3376, and its last byte touches the guard page.
    src.Pixels = base + mapped - size;  // the caller's pixels, ending at the guard page
    ASSERT_EQ(0, SetupMEMIMG(&src, w, h, pitch, 0, format, 0, 0, 0));
    for (size_t i = 0; i < size; ++i) src.Pixels[i] = static_cast<uint8_t>(random());
    TestImage dest(2 * w + 3, 2 * h + 3, format);
    dest.FillRandom(random, wide ? 0xFFFFFFFFu : 0xFFFFu);
    for (const DrawState4& m : {DrawState4{0, 0, 0xFFFFFF}, DrawState4{1, 77, 0xFFFFFF}}) {
      SetDrawStateForTest(m.Mode, m.Param, m.Bright, RECT{0, 0, 2 * w + 3, 2 * h + 3});
      // Doubles the image exactly, so the last texel is needed at the lower right corner. The two
      // triangles below cover the same area with the same scale and meet that texel too.
      const RECT up = {0, 0, 2 * w, 2 * h};
      const TriangleVertex a[3] = {{0, 0, 0, 0}, {2 * w, 0, w, 0}, {0, 2 * h, 0, h}};
      const TriangleVertex b[3] = {{2 * w, 0, w, 0}, {0, 2 * h, 0, h}, {2 * w, 2 * h, w, h}};
      ExpectSameAtEveryLevel(
          dest,
          [&] {
            StretchBlitMEMIMG(dest.Get(), &src, &up, 0, nullptr);
            RasterizeTriangleMEMIMG(dest.Get(), &src, a, 0, nullptr, 0);
            RasterizeTriangleMEMIMG(dest.Get(), &src, b, 0, nullptr, 0);
          },
          std::string("gathers at the end") + (wide ? " 32" : " 16") + " mode " + std::to_string(m.Mode));
    }
    // The image is released while its pixels are still mapped; the mapping, guard page included,
    // goes afterwards.
    FreeMEMIMG(&src);
    munmap(region, mapped + page);
  }
}

// Copies and fills large enough to be stored past the caches, from an
// unaligned start with a padded pitch: exactly their pixels.
TEST_F(VectorLevels, StreamedCopiesAndFillsWriteExactlyTheirPixels) {
  const KernelContext k = MakeKernelContext(255, 0xFFFFFF);
  std::mt19937 random(83);
  const int w = 3001;
  // The largest round needs just over 32 MiB, since padding and offsets come on top of the pixels,
  // so 33 MiB hold both formats. The assertion on size below guards this if the width or pitch is
  // changed.
  const size_t most = (size_t{33} << 20);
  // Made once: fresh pages are slow to touch.
  std::vector<uint8_t> src(most), dst(most), expect(most);
  for (int level : Levels()) {
    ForceVectorLevelForTests(level);
    for (int bytes : {4, 2}) {
      const ptrdiff_t pitch = static_cast<ptrdiff_t>(w) * bytes + 6;
      // Takes as many rows as are needed to pass 32 MiB of pixels: 2796 at four bytes per pixel
      // and 5591 at two.
      const int h = static_cast<int>((size_t{32} << 20) / (static_cast<size_t>(w) * bytes)) + 1;
      const size_t size = static_cast<size_t>(pitch) * h + 16;
      ASSERT_LE(size, most);
      // Each round starts from the marker value again, so bytes written by the previous level or
      // format cannot hide a missing store.
      std::fill(dst.begin(), dst.end(), uint8_t{0xAB});
      std::copy(dst.begin(), dst.end(), expect.begin());
      if (bytes == 4) {  // the copy moves bytes, whatever their pixels
        // Random rows, each its own turn of one random row.
        std::vector<uint8_t> pattern(static_cast<size_t>(2 * pitch));
        for (auto& b : pattern) b = static_cast<uint8_t>(random());
        for (int y = 0; y < h; ++y) {
          // Each row starts seven bytes further into the pattern. Within the 2796 rows no start
          // repeats, so a row copied to the wrong place is noticed without drawing 32 MiB of
          // random numbers.
          std::memcpy(src.data() + y * pitch, pattern.data() + (y * 7) % pitch, static_cast<size_t>(pitch));
          std::memcpy(expect.data() + 6 + y * pitch, src.data() + 2 + y * pitch,
                      static_cast<size_t>(w) * bytes);
        }
        // Source and destination start at different offsets, 2 and 6, so they are not aligned
        // alike and aligned stores have to go with unaligned loads.
        VectorFrame f{dst.data() + 6, pitch, src.data() + 2, pitch, w, h, false, 0, &k};
        ASSERT_TRUE(VectorBlit32(VectorOp::Copy, f));
        ASSERT_TRUE(expect == dst) << "copy, level " << level;
      }
      // A fill stores past the caches from its first register boundary on
      // when its pixels lie on pixel boundaries.
      const uint32_t colour = bytes == 4 ? 0x12345678u : 0x9ABCu;
      // Starts two pixels in. With four-byte pixels the pitch of 12010 puts every second row two
      // bytes off a pixel boundary, so one fill contains rows of both kinds.
      const ptrdiff_t at = 2 * bytes;
      std::vector<uint8_t> filled(static_cast<size_t>(w) * bytes);
      for (int x = 0; x < w; ++x) std::memcpy(filled.data() + x * bytes, &colour, bytes);
      // Goes over the image the copy has just left, so in the four-byte round the gaps and edges
      // must still hold the copy's result after the fill.
      for (int y = 0; y < h; ++y) std::memcpy(expect.data() + at + y * pitch, filled.data(), filled.size());
      ASSERT_TRUE(bytes == 4 ? VectorFill32(VectorOp::Copy, dst.data() + at, pitch, w, h, colour, k)
                             : VectorFill16(VectorOp::Copy, dst.data() + at, pitch, w, h, colour, k));
      ASSERT_TRUE(expect == dst) << "fill, level " << level << " bytes " << bytes;
    }
  }
}
