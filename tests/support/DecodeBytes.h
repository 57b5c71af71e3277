// Runs one image decoder over bytes in memory, as the pipeline does with a
// memory block, and counts the tracked blocks a decode leaves behind.
#pragma once

#include <cstdint>
#include <vector>

#include "core/MemoryStream.h"
#include "core/StreamFunctions.h"
#include "core/SystemState.h"
#include "display/ImageDecoders.h"

inline int DecodeBytes(ImageDecoderFunc decoder, const std::vector<uint8_t>& bytes,
                       GraphImage* image) {
  StreamRecord stream{*GetMemoryStreamFunctions(),
                      OpenMemoryStream(bytes.data(), static_cast<int>(bytes.size()))};
  const int result = decoder(&stream, image);
  stream.Functions.Close(stream.Data);
  return result;
}

inline int LiveTrackedBlocks() { return SystemState.TrackedMemory.LiveBlocks; }
