// Test-side movie files made with libavformat and libavcodec's encoders:
// known frames (four coloured quadrants that change every frame) and a
// known tone (a sine from a given frame on, silence before), in the
// container and codecs asked for.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct MovieSpec {
  std::string Container = "avi";     // libavformat's muxer name: avi, mpeg, mp4, webm, ogg...
  std::string Video = "mpeg1video";  // an encoder name; "" for none
  std::string Audio;                 // an encoder name; "" for none
  int Width = 64;
  int Height = 48;
  int Rate = 30;  // frames a second
  int Frames = 30;
  int ToneFrom = 0;  // the tone sounds from the start of this frame on
  // In place of the quadrants: moving waves with fine grain, which cost a
  // codec about what filmed pictures do (for timings).
  bool Busy = false;
};

constexpr int MovieToneHz = 1000;
constexpr int MovieToneLevel = 8000;  // peak, of 32,767

// The colour (X8R8G8B8) of pixel (x, y) in frame `frame` of a spec's movie.
uint32_t MovieFramePixel(const MovieSpec& spec, int frame, int x, int y);

// Whether this build has the encoder; tests of codecs it lacks skip.
bool HaveMovieEncoder(const std::string& name);

// Writes the movie to a POSIX path; an empty string, or what failed.
std::string WriteMovieFile(const std::string& path, const MovieSpec& spec);
// A file's bytes (none when it cannot be read).
std::vector<uint8_t> ReadMovieBytes(const std::string& path);
