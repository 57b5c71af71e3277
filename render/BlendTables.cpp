/*
 * Fills the shared tables from plain integer loops, rewrites the graph table whenever border
 * settings are given, and takes the MMX flag from the override when that is 0 or more, else from
 * the processor.
 */
#include "render/BlendTables.h"

#include "core/SystemInfo.h"

uint8_t BlendCubeTable[64][64][64];
int32_t ScaleTable[256][256];
int32_t SignedScaleTable[256][512];
uint8_t BlendGraphTable[256];
int MmxFlag = 0;

namespace {
int MmxOverride = -1;

int ClampByte(int value) { return value < 0 ? 0 : (value > 255 ? 255 : value); }
}  // namespace

void OverrideMmxFlagForTests(int value) { MmxOverride = value; }

void SetMmxFlagFromProcessor() {
  MmxFlag = MmxOverride >= 0 ? MmxOverride : GetMmxAvailable();
}

void BuildFixedBlendTables() {
  for (int a = 0; a < 256; ++a) {
    for (int d = -255; d <= 255; ++d) SignedScaleTable[a][d + 256] = (a * d) / 255;
  }
  for (int a = 0; a < 256; ++a) {
    for (int x = 0; x < 256; ++x) ScaleTable[a][x] = (a * x) >> 8;
  }
  for (int i = 0; i < 64; ++i) {
    for (int s = 0; s < 64; ++s) {
      for (int d = 0; d < 64; ++d) {
        BlendCubeTable[i][s][d] = static_cast<uint8_t>((i * s + (63 - i) * d) / 63);
      }
    }
  }
}

int MakeBlendGraphTable(const void* graphRecord, int borderParam, int borderRange) {
  (void)graphRecord;
  // The caller clamps both; clamping again keeps the division defined.
  int p = ClampByte(borderParam);
  int n = ClampByte(borderRange) + 1;
  int q = 65536 / n;
  // c shifts the ramp so that its threshold follows p. With p = 128 and borderRange = 0, n is 1
  // and c is -32640: j = 127 clamps to 0, 128 gives 128 and 129 clamps to 255.
  int c = 256 - ((q + 256) * p) / 256;
  for (int j = 0; j < 256; ++j) BlendGraphTable[j] = static_cast<uint8_t>(ClampByte(j * 256 / n + c));
  return 0;
}
