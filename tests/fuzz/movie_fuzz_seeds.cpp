// Writes the seed corpus of the movie fuzz target: small movies of each
// container and codec the tests play (from libavcodec's encoders), and
// uncompressed AVI files of each frame depth and row order, with and without
// an index, "##dc" chunks, a sound stream between the frames, "rec " lists,
// and a file with sound alone. Usage: movie_fuzz_seeds <folder>
#include <cstdio>
#include <string>
#include <vector>

#include "support/AviWriter.h"
#include "support/MovieWriter.h"

namespace {

void Save(const std::string& folder, const std::string& name, const AviOptions& options) {
  const std::vector<uint8_t> bytes = WriteAvi(options);
  FILE* f = std::fopen((folder + "/" + name).c_str(), "wb");
  if (f == nullptr) return;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

AviOptions Small() {
  AviOptions o;
  o.Width = 5;
  o.Height = 3;
  o.Frames = 3;
  return o;
}

void SaveMovie(const std::string& folder, const std::string& name, const char* container,
               const char* video, const char* audio) {
  MovieSpec spec;
  spec.Container = container;
  spec.Video = video;
  spec.Audio = audio;
  spec.Width = 16;
  spec.Height = 16;
  spec.Frames = 4;
  if ((spec.Video.empty() || HaveMovieEncoder(spec.Video)) &&
      (spec.Audio.empty() || HaveMovieEncoder(spec.Audio))) {
    const std::string failed = WriteMovieFile(folder + "/" + name, spec);
    if (!failed.empty()) std::fprintf(stderr, "%s: %s\n", name.c_str(), failed.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string folder = argv[1];
  AviOptions o = Small();
  Save(folder, "rgb24", o);
  o.Bits = 16;
  Save(folder, "rgb555", o);
  o.Bits = 32;
  o.TopDown = true;
  Save(folder, "xrgb-top-down", o);
  o = Small();
  o.Index = false;
  o.CompressedIds = true;
  Save(folder, "no-index-dc", o);
  o = Small();
  o.AbsoluteIndex = true;
  o.Rate = 30000;
  o.Scale = 1001;
  Save(folder, "absolute-index", o);
  o = Small();
  o.Audio = true;
  Save(folder, "with-sound", o);
  o.Records = true;
  Save(folder, "rec-lists", o);
  o.Index = false;
  Save(folder, "rec-lists-no-index", o);
  o = Small();
  o.Video = false;
  o.Audio = true;
  Save(folder, "sound-alone", o);
  SaveMovie(folder, "mjpeg-pcm.avi", "avi", "mjpeg", "pcm_s16le");
  SaveMovie(folder, "mpeg1-mp2.mpg", "mpeg", "mpeg1video", "mp2");
  SaveMovie(folder, "h264-aac.mp4", "mp4", "libx264", "aac");
  SaveMovie(folder, "vp8-vorbis.webm", "webm", "libvpx", "libvorbis");
  SaveMovie(folder, "theora-vorbis.ogv", "ogg", "libtheora", "libvorbis");
  SaveMovie(folder, "sound-alone.mpg", "mpeg", "", "mp2");
  return 0;
}
