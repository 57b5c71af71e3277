// Test-side writer of uncompressed AVI files, for the multimedia
// stand-in's tests and the movie fuzz seeds: one video stream of
// generated frames, optionally after a sound stream whose chunks lie
// between the frames.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct AviOptions {
  int Width = 8;
  int Height = 6;
  int Bits = 24;         // 16 (5:5:5), 24 or 32
  bool TopDown = false;  // a negative height in the header
  uint32_t Rate = 30;    // frames per second: Rate / Scale
  uint32_t Scale = 1;
  int Frames = 3;
  bool Video = true;          // false: the sound stream alone
  bool Audio = false;         // a sound stream (stream 0, the video then 1)
  bool Index = true;          // an "idx1" index after the "movi" list
  bool AbsoluteIndex = false;  // its offsets from the file's start
  bool CompressedIds = false;  // "##dc" chunk ids in place of "##db"
  bool Records = false;        // each frame inside a "rec " list
};

// The colour (X8R8G8B8) the writer gives pixel (x, y) of a frame, and what
// the file holds of it read back: 16-bit frames keep five bits a channel,
// widened again by repeating their top bits.
uint32_t AviFramePixel(int frame, int x, int y);
uint32_t AviStoredPixel(const AviOptions& options, int frame, int x, int y);

std::vector<uint8_t> WriteAvi(const AviOptions& options);

// The offset of the first `fourcc` in the bytes at or after `from`, or -1.
long FindFourCC(const std::vector<uint8_t>& bytes, const char* fourcc, long from = 0);
// Overwrites four bytes with a little-endian value.
void PatchLe32(std::vector<uint8_t>* bytes, long at, uint32_t value);
