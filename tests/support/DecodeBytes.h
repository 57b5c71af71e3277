// Runs one image decoder over bytes in memory, as the pipeline does with a
// memory block, and counts the tracked blocks a decode leaves behind.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "core/MemoryStream.h"
#include "core/StreamFunctions.h"
#include "core/SystemState.h"
#include "display/GraphImage.h"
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

// Decodes into one image at a time; a refusal, and the test as a whole, must
// leave no tracked block behind.
class DecoderFixture : public ::testing::Test {
 protected:
  void SetUp() override { blocks_ = LiveTrackedBlocks(); }
  void TearDown() override {
    FreeGraphImage(&image_);
    EXPECT_EQ(LiveTrackedBlocks(), blocks_);
  }
  // The decoder's result; image_ holds the image after a 0.
  int Decode(ImageDecoderFunc decoder, const std::vector<uint8_t>& file) {
    FreeGraphImage(&image_);
    const int result = DecodeBytes(decoder, file, &image_);
    if (result != 0) {
      std::memset(&image_, 0, sizeof image_);
      EXPECT_EQ(LiveTrackedBlocks(), blocks_) << "a refusal keeps no block";
    }
    return result;
  }
  uint32_t Pixel(int x, int y) const { return ReadGraphImagePixel(&image_, x, y); }
  uint8_t Byte(int offset) const { return static_cast<const uint8_t*>(image_.Pixels)[offset]; }

  GraphImage image_{};
  int blocks_ = 0;
};
