// The RGB565 kernel rows and their two-pixel forms against the per-channel
// reference.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "render/BlendKernels16.h"
#include "support/KernelReference.h"

namespace {

// Checks that the RGB565 blend kernels agree bit for bit with a slower description of the same
// arithmetic, rounding included. Apply16 turns a KernelCase into the kernel call for its row.
// Worked literals pin both sides first, then seeded random cases compare them over every 16-bit
// destination value. Two-pixel forms get their own checks because their right pixel can round
// differently from a single pixel, and a last test runs whole rows to see where pairs start and
// break. The tests depend on the blend tables that the fixture builds before the first of them
// runs.
uint32_t Apply16(const KernelCase& c) {
  const KernelContext k = MakeKernelContext(c.Param, c.Bright);
  const uint32_t d = c.Dest & 0xFFFF, s = c.Source & 0xFFFF;
  const uint32_t sp = k.BrightWhite ? s : Kernel16Bright(s, k);
  // A negative graph or alpha means the weight is absent, while 0 is a real weight, so the tests
  // are >= 0. Graph is folded in before alpha.
  BlendWeight w = NoWeight;
  if (c.Graph >= 0) w = AddWeight(w, static_cast<uint32_t>(c.Graph));
  if (c.Alpha >= 0) w = AddWeight(w, static_cast<uint32_t>(c.Alpha));
  // With alpha as the only weight, the add and subtract rows take a separate path that receives
  // the raw source and the context, so neither sp nor w is used there. Other combinations,
  // including no weight at all, go through the brightened source and the combined weight.
  auto addSource = [&] {
    if (c.Graph < 0 && c.Alpha >= 0) return Kernel16AddSourceAlphaFirst(s, c.Alpha, k);
    return Kernel16AddSource(sp, w, k);
  };
  // N1, A2, A3, D2 and S2 are given the raw source s, so a brightness in the case does not change
  // the colour passed to them. The other rows start from sp, except D1 and S1 when alpha stands
  // alone.
  switch (c.Row) {
    case KernelRow::N1:
      return Kernel16N1Copy(s);
    case KernelRow::N2:
      return Kernel16N2CopyBright(sp);
    case KernelRow::N3:
      return Kernel16N3WeightedCopy(d, sp, w);
    case KernelRow::A1:
      // Only this row folds the parameter into the weight, after graph and alpha. With p=128 and
      // g=255, white over black must give (15, 31, 15).
      return Kernel16A1Blend(d, sp, AddWeight(w, k.Param));
    case KernelRow::A2:
      return Kernel16A2Half(d, s);
    case KernelRow::A3:
      return Kernel16A3CubeBlend(d, s, k);
    case KernelRow::A4:
      return Kernel16A4SignedBlend(d, sp, k);
    case KernelRow::D1:
      return Kernel16D1Add(d, addSource());
    case KernelRow::D2:
      return Kernel16D2AddFull(d, s);
    case KernelRow::S1:
      return Kernel16S1Subtract(d, addSource());
    case KernelRow::S2:
      return Kernel16S2SubtractFull(d, s);
    case KernelRow::M1:
      return Kernel16M1Multiply(d, sp, w);
    default:
      return d;
  }
}

class Kernels16Test : public testing::Test {
 protected:
  // GoogleTest calls this once for the suite, not before each test, so a test that altered the
  // tables would affect the ones after it.
  static void SetUpTestSuite() { BuildFixedBlendTables(); }
};

constexpr uint32_t White = 0xFFFFFF;
// Channels are not masked: r and b must stay within 0..31 and g within 0..63, or their bits spill
// into the neighbouring channel. Rgb(30, 62, 31) is 0xF000 | 0x07C0 | 0x1F = 0xF7DF.
uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) { return (r << 11) | (g << 5) | b; }
const uint32_t W565 = 0xFFFF;  // (31, 63, 31)
const uint32_t K565 = 0x0000;  // black

// A case with a literal result, which must hold for the reference and the kernel separately. The
// literal catches an error that both share, which comparing them with each other would miss.
struct Worked {
  const char* what;
  KernelCase c;
  uint32_t expected;
};

TEST_F(Kernels16Test, ReferenceAndKernelsGiveTheWorkedNumbers) {
  using R = KernelRow;
  // Case fields run row, destination, source, parameter, graph, alpha, brightness. The results are
  // deliberately inexact: A2 gives (15, 31, 15) for white over black and twice that, (30, 62, 30),
  // for white over white, so blending equal colours darkens them. D1 and D2 at 255 also differ, in
  // blue: white onto black ends in 30 for D1 and 31 for D2. Brightness holds red in its top byte,
  // so FF0000 leaves only red, 31 * 255 / 256 rounded down to 30, which is 0xF000.
  const Worked cases[] = {
      {"A2 white over white", {R::A2, W565, W565, 128, -1, -1, White}, Rgb(30, 62, 30)},
      {"A2 white over black", {R::A2, K565, W565, 128, -1, -1, White}, Rgb(15, 31, 15)},
      {"A3 p=3 leaves d", {R::A3, Rgb(3, 40, 9), W565, 3, -1, -1, White}, Rgb(3, 40, 9)},
      {"A3 p=254 copies s", {R::A3, Rgb(3, 40, 9), Rgb(20, 7, 30), 254, -1, -1, White},
       Rgb(20, 7, 30)},
      {"A3 p=4 white over black", {R::A3, K565, W565, 4, -1, -1, White}, Rgb(0, 1, 0)},
      {"A3 p=64", {R::A3, K565, W565, 64, -1, -1, White}, Rgb(7, 16, 7)},
      {"A4 p=64", {R::A4, K565, W565, 64, -1, -1, White}, Rgb(7, 15, 7)},
      {"A4 p=128", {R::A4, K565, W565, 128, -1, -1, White}, Rgb(15, 31, 15)},
      {"D2 black onto white", {R::D2, W565, K565, 255, -1, -1, White}, Rgb(30, 62, 31)},
      {"D2 white onto black", {R::D2, K565, W565, 255, -1, -1, White}, Rgb(30, 62, 31)},
      // A carrying green fills only its upper five bits; its lowest bit is
      // blue's carry, so it saturates to 62 unless blue carried too.
      {"D2 green saturates to 62", {R::D2, Rgb(0, 63, 0), Rgb(0, 63, 0), 255, -1, -1, White},
       Rgb(1, 62, 0)},
      {"D2 green 63 with blue's carry", {R::D2, Rgb(0, 63, 31), Rgb(0, 63, 1), 255, -1, -1, White},
       Rgb(1, 63, 31)},
      {"D1 t=0 returns d", {R::D1, W565, K565, 254, -1, -1, White}, W565},
      {"D1 p=255 white onto black", {R::D1, K565, W565, 255, -1, -1, White}, Rgb(30, 62, 30)},
      {"D1 one less, onto black", {R::D1, K565, Rgb(30, 62, 30), 255, -1, -1, White},
       Rgb(29, 61, 29)},
      {"D1 one less, onto white", {R::D1, W565, Rgb(30, 62, 30), 255, -1, -1, White}, W565},
      {"S2 black from white", {R::S2, W565, K565, 255, -1, -1, White}, Rgb(31, 62, 31)},
      {"S2 black from black", {R::S2, K565, K565, 255, -1, -1, White}, Rgb(1, 0, 0)},
      {"S1 black from black p=200", {R::S1, K565, K565, 200, -1, -1, White}, Rgb(1, 0, 0)},
      {"S1 black from white p=200", {R::S1, W565, K565, 200, -1, -1, White}, Rgb(31, 62, 31)},
      {"S1 p=255 white from white", {R::S1, W565, W565, 255, -1, -1, White}, Rgb(1, 0, 1)},
      {"S1 a=0 on white", {R::S1, W565, W565, 255, -1, 0, White}, Rgb(31, 62, 31)},
      {"M1 white over white", {R::M1, W565, W565, 0, -1, -1, White}, Rgb(30, 62, 30)},
      {"M1 one less, over white", {R::M1, W565, Rgb(30, 62, 30), 0, -1, -1, White},
       Rgb(29, 61, 29)},
      {"M1 a=0 is black", {R::M1, Rgb(5, 6, 7), W565, 0, -1, 0, White}, K565},
      {"N3 a=0 leaves d", {R::N3, Rgb(5, 6, 7), W565, 0, -1, 0, White}, Rgb(5, 6, 7)},
      {"N3 a=255 is not s", {R::N3, K565, W565, 0, -1, 255, White}, Rgb(30, 62, 30)},
      {"N3 g=128", {R::N3, K565, W565, 0, 128, -1, White}, Rgb(15, 31, 15)},
      {"N2 brightness FFFFFE", {R::N2, K565, W565, 0, -1, -1, 0xFFFFFE}, Rgb(30, 62, 30)},
      {"N2 brightness FF0000", {R::N2, K565, W565, 0, -1, -1, 0xFF0000}, 0xF000},
      {"A1 g only", {R::A1, K565, W565, 128, 255, -1, White}, Rgb(15, 31, 15)},
  };
  // EXPECT lets the loop go on after a mismatch, so one run lists each failing case and shows
  // whether the reference, the kernel or both moved.
  for (const Worked& w : cases) {
    EXPECT_EQ(ReferenceKernel16(w.c), w.expected) << w.what << " (reference)";
    EXPECT_EQ(Apply16(w.c), w.expected) << w.what << " (kernel)";
  }
}

// Worked numbers of the pair forms: as the right pixel of a pair.
TEST_F(Kernels16Test, PairFormsGiveTheWorkedNumbers) {
  uint32_t r0, r1;
  // Both pixels add white and black, yet the right one ends with blue 30 where the left has 31. A
  // pair is therefore not two single results side by side.
  ReferencePair16(KernelRow::D2, W565, K565, K565, W565, &r0, &r1);
  EXPECT_EQ(r0, Rgb(30, 62, 31));
  EXPECT_EQ(r1, Rgb(30, 62, 30));
  // The left pixel sits in the low 16 bits and the right one in the high 16 bits, for destination,
  // source and result alike.
  uint32_t got = Kernel16D2AddFullPair(W565 | (K565 << 16), K565 | (W565 << 16));
  EXPECT_EQ(got, r0 | (r1 << 16));
  // Black from black is not black here: the left pixel gains one red step, as in the single form,
  // and the right pixel gains a blue step as well.
  ReferencePair16(KernelRow::S2, K565, K565, K565, K565, &r0, &r1);
  EXPECT_EQ(r0, Rgb(1, 0, 0));
  EXPECT_EQ(r1, Rgb(1, 0, 1));
  EXPECT_EQ(Kernel16S2SubtractFullPair(0, 0), r0 | (r1 << 16));
}

// Draws a random case within the parameter range used for its row. Fields that a row leaves alone
// keep the defaults set here: parameter 0, no graph, no alpha, white brightness. The number of
// draws varies with row and values, so adding or removing one changes all later cases from the
// same seed.
KernelCase RandomCase(KernelRow row, uint32_t d, std::mt19937& rng) {
  KernelCase c{row, d, static_cast<uint32_t>(rng() & 0xFFFF), 0, -1, -1, White};
  auto byte = [&] { return static_cast<int>(rng() & 0xFF); };
  // Absent half of the time; otherwise any byte, 0 and 255 included.
  auto maybe = [&] { return (rng() & 1) ? byte() : -1; };
  // A quarter of the draws are exactly white and a quarter are white with a single bit cleared,
  // which a sloppy test for white would mistake for it. The rest are arbitrary.
  auto bright = [&] {
    uint32_t r = rng() & 3;
    if (r == 0) return White;
    if (r == 1) return 0xFFFFFFu ^ (1u << (rng() % 24));
    return static_cast<uint32_t>(rng()) & 0xFFFFFFu;
  };
  switch (row) {
    case KernelRow::N2:
      // Clearing blue's lowest bit means this brightness can never be white, so N2 is always
      // tested with a source that went through Kernel16Bright.
      c.Bright = bright() & 0xFFFFFEu;
      break;
    case KernelRow::N3:
      c.Graph = maybe();
      // When graph is absent alpha is always drawn, so N3 and A1 cases carry at least one weight.
      // D1, S1 and M1 below may have neither.
      c.Alpha = c.Graph < 0 ? byte() : maybe();
      c.Bright = bright();
      break;
    case KernelRow::A1:
      // Gives 1..254, leaving out both ends. D1 and S1 use % 255 instead, so that their range
      // reaches 255.
      c.Param = 1 + static_cast<int>(rng() % 254);
      c.Graph = maybe();
      c.Alpha = c.Graph < 0 ? byte() : maybe();
      c.Bright = bright();
      break;
    case KernelRow::A3:
      c.Param = 1 + static_cast<int>(rng() % 254);
      break;
    case KernelRow::A4:
      c.Param = 1 + static_cast<int>(rng() % 254);
      c.Bright = bright();
      break;
    case KernelRow::D1:
    case KernelRow::S1:
      c.Param = 1 + static_cast<int>(rng() % 255);
      c.Graph = maybe();
      c.Alpha = maybe();
      c.Bright = bright();
      break;
    case KernelRow::M1:
      c.Graph = maybe();
      c.Alpha = maybe();
      c.Bright = bright();
      break;
    default:  // N1, A2, D2, S2
      c.Param = row == KernelRow::A2 ? 128 : 255;
      break;
  }
  return c;
}

// Twelve rows, 65536 destinations and 8 samples make about 6.3 million comparisons. The fixed seed
// repeats the same cases on each run.
TEST_F(Kernels16Test, EveryDestinationValueAgainstSampledSourcesAndWeights) {
  const KernelRow rows[] = {KernelRow::N1, KernelRow::N2, KernelRow::N3, KernelRow::A1,
                            KernelRow::A2, KernelRow::A3, KernelRow::A4, KernelRow::D1,
                            KernelRow::D2, KernelRow::S1, KernelRow::S2, KernelRow::M1};
  std::mt19937 rng(2105);
  for (KernelRow row : rows) {
    for (uint32_t d = 0; d < 0x10000; ++d) {
      for (int sample = 0; sample < 8; ++sample) {
        KernelCase c = RandomCase(row, d, rng);
        uint32_t want = ReferenceKernel16(c);
        uint32_t got = Apply16(c);
        // The plain comparison keeps the assertion machinery out of the hot loop; ASSERT_EQ runs
        // only to report the first mismatch and end the test. std::hex stays in force within the
        // message, hence the std::dec before the decimal fields.
        if (got != want) {
          ASSERT_EQ(got, want) << "row " << static_cast<int>(row) << std::hex << " d " << d
                               << " s " << c.Source << std::dec << " p " << c.Param << " g "
                               << c.Graph << " a " << c.Alpha << std::hex << " bright "
                               << c.Bright;
        }
      }
    }
  }
}

TEST_F(Kernels16Test, PairFormsAgainstTheReferenceAndTheSingleForm) {
  std::mt19937 rng(7);
  for (int i = 0; i < 1000000; ++i) {
    uint32_t d0 = rng() & 0xFFFF, d1 = rng() & 0xFFFF, s0 = rng() & 0xFFFF, s1 = rng() & 0xFFFF;
    // Covers all 65536 left destinations, though each meets only one random source and right-hand
    // neighbour. Later rounds draw d0 at random as well.
    if (i < 65536) d0 = static_cast<uint32_t>(i);  // every left destination once
    const uint32_t D = d0 | (d1 << 16), S = s0 | (s1 << 16);
    uint32_t r0, r1;
    ReferencePair16(KernelRow::D2, d0, s0, d1, s1, &r0, &r1);
    uint32_t got = Kernel16D2AddFullPair(D, S);
    ASSERT_EQ(got, r0 | (r1 << 16)) << std::hex << D << " " << S;
    // Only the left half is held to the single form, because the right half may legitimately
    // differ from it.
    ASSERT_EQ(got & 0xFFFF, Kernel16D2AddFull(d0, s0));
    ReferencePair16(KernelRow::S2, d0, s0, d1, s1, &r0, &r1);
    got = Kernel16S2SubtractFullPair(D, S);
    ASSERT_EQ(got, r0 | (r1 << 16)) << std::hex << D << " " << S;
    ASSERT_EQ(got & 0xFFFF, Kernel16S2SubtractFull(d0, s0));
    ReferencePair16(KernelRow::A2, d0, s0, d1, s1, &r0, &r1);
    ASSERT_EQ(Kernel16A2HalfPair(D, S), r0 | (r1 << 16));
  }
}

// Pairs count from the clipped left edge; a key pixel breaks its pair.
TEST_F(Kernels16Test, PairedRowsBreakPairsAtKeyPixels) {
  std::mt19937 rng(3);
  for (int round = 0; round < 2000; ++round) {
    // Widths run from 0 to 8, covering the empty row, a lone pixel and odd widths whose last pixel
    // has no partner.
    const int width = static_cast<int>(rng() % 9);
    std::vector<uint16_t> src(width), dest(width);
    std::vector<bool> key(width);
    for (int i = 0; i < width; ++i) {
      src[i] = static_cast<uint16_t>(rng());
      dest[i] = static_cast<uint16_t>(rng());
      key[i] = (rng() % 3) == 0;
    }
    for (KernelRow row : {KernelRow::D2, KernelRow::S2, KernelRow::A2, KernelRow::N1}) {
      std::vector<uint16_t> want = dest;
      // Pair positions stay at even offsets even after a break. With width 5 and a key at 1, pixel
      // 0 is drawn singly, 1 is kept, 2 and 3 form a pair, and 4 is single. The bounds test comes
      // first so that key[x + 1] is not read past the end.
      for (int x = 0; x < width; x += 2) {
        bool pair = x + 1 < width && !key[x] && !key[x + 1];
        if (pair) {
          uint32_t r0, r1;
          ReferencePair16(row, dest[x], src[x], dest[x + 1], src[x + 1], &r0, &r1);
          want[x] = static_cast<uint16_t>(r0);
          want[x + 1] = static_cast<uint16_t>(r1);
          continue;
        }
        // In a broken pair the pixel that is not a key is still drawn, with single-form rounding,
        // and a key pixel keeps its destination value.
        for (int i = x; i < x + 2 && i < width; ++i) {
          if (key[i]) continue;
          KernelCase c{row, dest[i], src[i], row == KernelRow::A2 ? 128 : 255, -1, -1, White};
          want[i] = static_cast<uint16_t>(ReferenceKernel16(c));
        }
      }
      std::vector<uint16_t> got = dest;
      auto colour = [&](int i) { return uint32_t{src[i]}; };
      // Indexing a vector<bool> yields a proxy object, so the cast makes the lambda return a plain
      // bool.
      auto isKey = [&](int i) { return bool(key[i]); };
      switch (row) {
        case KernelRow::D2:
          Kernel16PairedRow(got.data(), width, colour, isKey, Kernel16D2AddFullPair,
                            Kernel16D2AddFull);
          break;
        case KernelRow::S2:
          Kernel16PairedRow(got.data(), width, colour, isKey, Kernel16S2SubtractFullPair,
                            Kernel16S2SubtractFull);
          break;
        case KernelRow::A2:
          Kernel16PairedRow(got.data(), width, colour, isKey, Kernel16A2HalfPair, Kernel16A2Half);
          break;
        default:
          Kernel16PairedRow(got.data(), width, colour, isKey, Kernel16N1CopyPair,
                            Kernel16N1CopySingle);
          break;
      }
      ASSERT_EQ(got, want) << "row " << static_cast<int>(row) << " width " << width;
    }
  }
}

}  // namespace
