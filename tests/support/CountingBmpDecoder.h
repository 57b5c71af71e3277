// A user image decoder that decodes BMP files and counts its successes, so
// reload tests can see how many decodes a rebuild cost.
#pragma once

#include "display/ImageDecoders.h"
#include "display/ImageDecoding.h"

namespace counting_decoder {

inline int Decodes = 0;

inline int CountingBmpDecoder(StreamRecord* stream, GraphImage* image) {
  const int result = DecodeBmpImage(stream, image);
  if (result == 0) Decodes++;
  return result;
}

// The counting decoder as the only user decoder, its count at 0.
inline void InstallCountingBmpDecoder() {
  UserImageDecoderTable[0] = CountingBmpDecoder;
  UserImageDecoderCount = 1;
  Decodes = 0;
}

}  // namespace counting_decoder
