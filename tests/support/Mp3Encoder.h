// Test-side MP3 data: LAME encodes generated samples; ID3 tags and garbage
// are wrapped around the frames by hand.
#pragma once

#include <cstdint>
#include <vector>

struct Mp3Options {
  int Channels = 2;
  int Rate = 44100;
  int Kbps = 128;
  bool InfoFrame = true;  // LAME's Info frame first
};

// The frames of the samples (interleaved by channel).
std::vector<uint8_t> EncodeMp3(const std::vector<int16_t>& samples, const Mp3Options& options);
// The frame lengths of a run of frames, walked from their headers.
std::vector<int> Mp3FrameLengths(const std::vector<uint8_t>& frames);
// An ID3v2 tag of `version` (3 or 4) with `body` bytes after its header
// and, with `footer` (version 4), a footer after them.
std::vector<uint8_t> Id3v2Tag(int version, int body, bool footer);
// An ID3v1 tag: "TAG" and 125 bytes.
std::vector<uint8_t> Id3v1Tag();
