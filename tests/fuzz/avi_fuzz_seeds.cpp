// Writes the seed corpus of the AVI fuzz target: small files of each frame
// depth and row order, with and without an index (from the list or from the
// file's start), "##dc" chunks, a sound stream between the frames, "rec "
// lists, and a file with sound alone. Usage: avi_fuzz_seeds <folder>
#include <cstdio>
#include <string>
#include <vector>

#include "support/AviWriter.h"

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
  return 0;
}
