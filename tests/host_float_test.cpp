// The x87 precision control behind _controlfp: each setting reads back, and a
// zero mask changes nothing.
#include <gtest/gtest.h>

#include "host/HostKernel.h"

namespace {

TEST(HostFloat, PrecisionControlReadsBackAndAZeroMaskOnlyReads) {
  const unsigned int original = _controlfp(0, 0);
  for (unsigned int precision : {_PC_24, _PC_53, _PC_64}) {
    SCOPED_TRACE(precision);
    EXPECT_EQ(_controlfp(precision, _MCW_PC), precision);
    EXPECT_EQ(_controlfp(_PC_24, 0), precision);
  }
  _controlfp(original, _MCW_PC);
}

}  // namespace
