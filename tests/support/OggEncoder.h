// Test-side Ogg Vorbis data: libvorbisenc encodes generated samples.
#pragma once

#include <cstdint>
#include <vector>

// An Ogg Vorbis file of the samples (interleaved by channel).
std::vector<uint8_t> EncodeOggVorbis(const std::vector<int16_t>& samples, int channels, int rate);
