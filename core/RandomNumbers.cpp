#include "core/RandomNumbers.h"

#include <cstring>

#include "host/HostKernel.h"

RandomStateRecord RandomState;

namespace {

constexpr int N = RandomStateSize;
constexpr int M = 397;
constexpr uint32_t MatrixA = 0x9908B0DFu;
constexpr uint32_t UpperMask = 0x80000000u;
constexpr uint32_t LowerMask = 0x7FFFFFFFu;

inline uint32_t Step(uint32_t current, uint32_t next, uint32_t far) {
  const uint32_t y = (current & UpperMask) | (next & LowerMask);
  return far ^ (y >> 1) ^ ((y & 1u) ? MatrixA : 0u);
}

inline uint32_t Temper(uint32_t y) {
  y ^= y >> 11;
  y ^= (y << 7) & 0x9D2C5680u;
  y ^= (y << 15) & 0xEFC60000u;
  y ^= y >> 18;
  return y;
}

// Two 32-bit lanes in one 64-bit word. Shifts are masked per lane so no bit
// crosses from one lane into the other.
inline uint64_t Load2(const uint32_t* words) {
  uint64_t v;
  std::memcpy(&v, words, sizeof v);
  return v;
}
inline void Store2(uint32_t* words, uint64_t v) { std::memcpy(words, &v, sizeof v); }

inline uint64_t Step2(uint64_t current, uint64_t next, uint64_t far) {
  const uint64_t y = (current & 0x8000000080000000ull) | (next & 0x7FFFFFFF7FFFFFFFull);
  // Each lane's low bit times A stays inside its lane (A < 2^32).
  return far ^ ((y >> 1) & 0x7FFFFFFF7FFFFFFFull) ^ ((y & 0x0000000100000001ull) * MatrixA);
}

inline uint64_t Temper2(uint64_t y) {
  y ^= (y >> 11) & 0x001FFFFF001FFFFFull;
  y ^= (y << 7) & 0x9D2C56809D2C5680ull;  // the mask clears the bits shifted across
  y ^= (y << 15) & 0xEFC60000EFC60000ull;
  y ^= (y >> 18) & 0x00003FFF00003FFFull;
  return y;
}

}  // namespace

void SeedRandom(uint32_t seed) {
  uint32_t x = seed;
  for (int i = 0; i < N; ++i) {
    uint32_t word = x & 0xFFFF0000u;
    x = x * 69069u + 1u;
    word |= x >> 16;
    x = x * 69069u + 1u;
    RandomState.StateWords[i] = word;
  }
  RandomState.UseMmx = DetectMmxSupport();
  RandomState.Seeded = 1;
  GenerateRandomBlock();
}

int DetectMmxSupport() {
  if (!HostCpuidAvailable()) return 0;
  uint32_t regs[4];
  HostCpuid(0, regs);
  if (regs[0] == 0) return 0;
  HostCpuid(1, regs);
  return (regs[3] >> 23) & 1u ? 1 : 0;
}

void GenerateRandomBlock() {
  if (RandomState.UseMmx == 1) {
    GenerateRandomBlockMmx();
    return;
  }
  uint32_t* s = RandomState.StateWords;
  for (int k = 0; k < N - M; ++k) s[k] = Step(s[k], s[k + 1], s[k + M]);
  s[N] = s[0];
  for (int k = N - M; k < N; ++k) s[k] = Step(s[k], s[k + 1], s[k - (N - M)]);
  for (int i = 0; i < N; ++i) RandomState.Outputs[i] = Temper(s[i]);
  RandomState.NextIndex = 0;
}

void GenerateRandomBlockMmx() {
  uint32_t* s = RandomState.StateWords;
  // Words 0-225 in pairs: both lanes read only words not yet renewed.
  for (int k = 0; k < N - M - 1; k += 2)
    Store2(s + k, Step2(Load2(s + k), Load2(s + k + 1), Load2(s + k + M)));
  s[N - M - 1] = Step(s[N - M - 1], s[N - M], s[N - 1]);
  s[N] = s[0];
  // Words 227-622 in pairs: both lanes read words renewed earlier.
  for (int k = N - M; k < N - 1; k += 2)
    Store2(s + k, Step2(Load2(s + k), Load2(s + k + 1), Load2(s + k - (N - M))));
  s[N - 1] = Step(s[N - 1], s[N], s[N - 1 - (N - M)]);
  for (int i = 0; i < N; i += 4) {
    Store2(RandomState.Outputs + i, Temper2(Load2(s + i)));
    Store2(RandomState.Outputs + i + 2, Temper2(Load2(s + i + 2)));
  }
  RandomState.NextIndex = 0;
}

uint32_t NextRandom() {
  if (RandomState.Seeded == 0 || RandomState.NextIndex >= N) {
    if (RandomState.Seeded == 0) SeedRandom(4357u);
    GenerateRandomBlock();
  }
  return RandomState.Outputs[RandomState.NextIndex++];
}

int GetRandomValueUnlocked(int maximum) {
  const uint32_t r = NextRandom();
  if (maximum < 0) return 0;
  // max + 1 in 64 bits: 0x7FFFFFFF + 1 does not overflow.
  const uint64_t range = static_cast<uint64_t>(maximum) + 1u;
  return static_cast<int>((static_cast<uint64_t>(r) * range) >> 32);
}
