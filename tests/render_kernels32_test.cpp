// The XRGB8888 kernel rows against the per-channel reference.
#include <gtest/gtest.h>

#include <random>

#include "render/BlendKernels32.h"
#include "support/KernelReference.h"

namespace {

// Applies a row the way a geometry routine does, from the same inputs the
// reference takes.
uint32_t Apply32(const KernelCase& c) {
  const KernelContext k = MakeKernelContext(c.Param, c.Bright);
  const uint32_t d = c.Dest, s = c.Source;
  // The worked N2 cases show brightness 255 turning a channel of 255 into 254, so white has to
  // bypass Kernel32Bright; run through it, a plain draw would darken.
  const uint32_t sp = k.BrightWhite ? s : Kernel32Bright(s, k);
  // A negative graph or alpha means the input is absent and adds no weight, while 0 is a real
  // weight that joins the product: with alpha 0, N3 leaves the destination as it was.
  BlendWeight w = NoWeight;
  if (c.Graph >= 0) w = AddWeight(w, static_cast<uint32_t>(c.Graph));
  if (c.Alpha >= 0) w = AddWeight(w, static_cast<uint32_t>(c.Alpha));
  // A1, D1 and S1 fold Param into the weight; N3 and M1 use graph and alpha alone. The rows handed
  // s instead of sp (N1, A2 and the full adds and subtracts) ignore brightness and weights, so a
  // case for them must not expect either to act.
  switch (c.Row) {
    case KernelRow::N1:
      return Kernel32N1Copy(s);
    case KernelRow::N2:
      return Kernel32N2CopyBright(d, sp);
    case KernelRow::N3:
      return Kernel32N3WeightedCopy(d, sp, w);
    case KernelRow::A1:
      return Kernel32A1Blend(d, sp, AddWeight(w, k.Param));
    case KernelRow::A2:
      return Kernel32A2Half(d, s);
    case KernelRow::D1:
      return Kernel32D1Add(d, Kernel32AddSource(sp, AddWeight(w, k.Param)));
    case KernelRow::D2:
      return Kernel32D2AddFull(d, s);
    case KernelRow::D3:
      return Kernel32D3AddFullMmx(d, s);
    case KernelRow::S1:
      return Kernel32S1Subtract(d, Kernel32AddSource(sp, AddWeight(w, k.Param)));
    case KernelRow::S2:
      return Kernel32S2SubtractFull(d, s);
    case KernelRow::S3:
      return Kernel32S3SubtractFullMmx(d, s);
    case KernelRow::M1:
      return Kernel32M1Multiply(d, sp, w);
    default:
      return d;
  }
}

class Kernels32Test : public testing::Test {
 protected:
  static void SetUpTestSuite() { BuildFixedBlendTables(); }
};

constexpr uint32_t White = 0xFFFFFF;

struct Worked {
  const char* what;
  KernelCase c;
  uint32_t expected;
};

// Worked numbers (bytes X, R, G, B), checked on both sides.
TEST_F(Kernels32Test, ReferenceAndKernelsGiveTheWorkedNumbers) {
  using R = KernelRow;
  // A case lists row, destination, source, Param, graph, alpha and brightness. Products are
  // shifted down by 8 and truncated: 255 * 254 is 64770, and 64770 >> 8 is 253, the 0xFD of the
  // second case. D1 with p=128 turns a red of 4 into 2; 0xFF + 2 is 0x101, so red stays 0xFF and
  // the carry leaves 01 in byte 3.
  const Worked cases[] = {
      {"N1 copies byte 3", {R::N1, 0x11223344, 0xAB010203, 0, -1, -1, White}, 0xAB010203},
      {"A1 p=254: 255 over 0 is 253", {R::A1, 0x00000000, 0x00FFFFFF, 254, -1, -1, White},
       0x00FDFDFD},
      {"A1 keeps byte 3", {R::A1, 0x7F000000, 0x00FFFFFF, 128, -1, -1, White}, 0x7F7F7F7F},
      {"A2 halves, byte 3 0", {R::A2, 0xFFFFFFFF, 0xFFFFFFFF, 128, -1, -1, White}, 0x00FEFEFE},
      {"D1 t=0 clears byte 3", {R::D1, 0xAB133557, 0x00000000, 200, -1, -1, White}, 0x00133557},
      {"D1 red saturates, carry in byte 3",
       {R::D1, 0x00FF0000, 0x00040000, 128, -1, -1, White}, 0x01FF0000},
      {"S1 t=0 sets the low bits", {R::S1, 0xAB123456, 0x00000000, 255, -1, -1, White},
       0x00133556},
      {"S1 borrows", {R::S1, 0x00808080, 0x00020202, 128, -1, -1, White}, 0x0081817F},
      {"S2 unscaled", {R::S2, 0x00808080, 0xFF010101, 0, -1, -1, White}, 0x0081817F},
      {"S3 per byte", {R::S3, 0x00808080, 0x00010101, 0, -1, -1, White}, 0x007F7F7F},
      {"D3 saturates byte 3 too", {R::D3, 0xFF102030, 0x20F0F0F0, 0, -1, -1, White}, 0xFFFFFFFF},
      {"D2 leaves the red carry", {R::D2, 0xFF102030, 0x20F0F0F0, 0, -1, -1, White}, 0x01FFFFFF},
      {"D2 low bits are carries only", {R::D2, 0x00010101, 0x00010101, 0, -1, -1, White},
       0x00000002},
      {"D3 same values", {R::D3, 0x00010101, 0x00010101, 0, -1, -1, White}, 0x00020202},
      {"M1 by white darkens", {R::M1, 0x5A804001, 0x00FFFFFF, 0, -1, -1, White}, 0x5A7F3F00},
      {"N3 g=255 never reaches s", {R::N3, 0x00000000, 0x00FFFFFF, 0, 255, -1, White},
       0x00FEFEFE},
      {"N2 brightness FFFFFE is not white", {R::N2, 0xCC000000, 0x00804020, 0, -1, -1, 0xFFFFFE},
       0xCC7F3F1F},
      {"N2 brightness 255 on 255 is 254", {R::N2, 0x00000000, 0xEEFFFFFF, 0, -1, -1, 0x00FF0000},
       0x00FE0000},
      {"M1 alpha 0 is black", {R::M1, 0x33445566, 0x00FFFFFF, 0, -1, 0, White}, 0x33000000},
      {"N3 alpha 0 leaves d", {R::N3, 0x33445566, 0x00FFFFFF, 0, -1, 0, White}, 0x33445566},
      {"S1 alpha 0 sets G and R low bits", {R::S1, 0x00FEFEFE, 0x00FFFFFF, 200, -1, 0, White},
       0x00FFFFFE},
      {"D1 p=255 adds one less", {R::D1, 0x00000000, 0x00FFFFFF, 255, -1, -1, White},
       0x00FEFEFE},
  };
  for (const Worked& w : cases) {
    // Both sides are held to a literal, so a mistake shared by the reference and the kernels shows
    // up here, which the random comparison could not reveal.
    EXPECT_EQ(ReferenceKernel32(w.c), w.expected) << w.what << " (reference)";
    EXPECT_EQ(Apply32(w.c), w.expected) << w.what << " (kernel)";
  }
}

// A random case for a row, within the inputs the selection rules give it.
KernelCase RandomCase(KernelRow row, std::mt19937& rng) {
  // Braced initialisers are evaluated left to right, so the first draw goes to the destination and
  // the second to the source, whatever the compiler.
  KernelCase c{row, static_cast<uint32_t>(rng()), static_cast<uint32_t>(rng()), 0, -1, -1, White};
  auto byte = [&] { return static_cast<int>(rng() & 0xFF); };
  // Half of the draws leave the input absent as -1; the others cover 0 to 255, both ends included.
  auto maybe = [&] { return (rng() & 1) ? byte() : -1; };
  // A quarter of the draws are white and a quarter are white with one bit cleared, because uniform
  // 24-bit values would almost never land on that boundary.
  auto bright = [&] {
    uint32_t r = rng() & 3;
    if (r == 0) return White;
    if (r == 1) return 0xFFFFFFu ^ (1u << (rng() % 24));  // nearly white
    return static_cast<uint32_t>(rng()) & 0xFFFFFFu;
  };
  switch (row) {
    case KernelRow::N2:
      c.Bright = bright() & 0xFFFFFEu;  // never white
      break;
    case KernelRow::N3:
      c.Graph = maybe();
      // N3 needs at least one of the two weights, so an absent graph forces an alpha.
      c.Alpha = c.Graph < 0 ? byte() : maybe();
      c.Bright = bright();
      break;
    case KernelRow::A1:
      // The range is 1 to 254, without either end, whereas D1 and S1 below also take 255.
      c.Param = 1 + static_cast<int>(rng() % 254);
      c.Graph = maybe();
      c.Alpha = maybe();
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
    default:  // N1, A2, D2, D3, S2, S3: no weight, white
      c.Param = row == KernelRow::A2 ? 128 : 255;
      break;
  }
  return c;
}

TEST_F(Kernels32Test, AMillionRandomCasesPerRowMatchTheReference) {
  const KernelRow rows[] = {KernelRow::N1, KernelRow::N2, KernelRow::N3, KernelRow::A1,
                            KernelRow::A2, KernelRow::D1, KernelRow::D2, KernelRow::D3,
                            KernelRow::S1, KernelRow::S2, KernelRow::S3, KernelRow::M1};
  // A fixed seed and raw mt19937 output repeat the same cases on any platform. The rows share one
  // stream, so inserting or moving a row changes the cases of those after it.
  std::mt19937 rng(2104);
  for (KernelRow row : rows) {
    for (int i = 0; i < 1000000; ++i) {
      KernelCase c = RandomCase(row, rng);
      uint32_t want = ReferenceKernel32(c);
      uint32_t got = Apply32(c);
      // The plain compare keeps twelve million iterations out of the gtest macro; a mismatch then
      // enters ASSERT_EQ, which prints the case and ends the test.
      if (got != want) {
        ASSERT_EQ(got, want) << "row " << static_cast<int>(row) << std::hex << " d " << c.Dest
                             << " s " << c.Source << std::dec << " p " << c.Param << " g "
                             << c.Graph << " a " << c.Alpha << std::hex << " bright " << c.Bright;
      }
    }
  }
}

TEST_F(Kernels32Test, MmxFlagPicksThePackedByteForms) {
  // The context takes the flag's value when it is made, so the flag has to be set before the call.
  MmxFlag = 1;
  EXPECT_TRUE(MakeKernelContext(255, White).Mmx);
  MmxFlag = 0;
  EXPECT_FALSE(MakeKernelContext(255, White).Mmx);
  // The two forms differ where byte 3 or a low bit carries.
  const uint32_t d = 0xFF102030, s = 0x20F0F0F1;
  EXPECT_NE(Kernel32D2AddFull(d, s), Kernel32D3AddFullMmx(d, s));
  EXPECT_NE(Kernel32S2SubtractFull(0x00808080, 0x00010101),
            Kernel32S3SubtractFullMmx(0x00808080, 0x00010101));
}

TEST_F(Kernels32Test, ThreeWeightProductsStayExact) {
  // p x g x a = 255^3 exceeds INT32_MAX; the row still stores the exact byte.
  KernelCase c{KernelRow::A1, 0x00000000, 0x00FFFFFF, 255, 255, 255, White};
  EXPECT_EQ(Apply32(c), ReferenceKernel32(c));
  // The full product 255 * 255^3 is 4228250625, which fits 32 unsigned bits but not 32 signed
  // ones.
  EXPECT_EQ(Apply32(c), 0x00FCFCFCu);  // floor(255 * 255^3 / 2^24) = 252
}

}  // namespace
