// A sound played through a sound handle on SDL's disk audio driver: what
// reaches the file is the sound, at its length.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/HostKernel.h"
#include "sound/SoundSeams.h"
#include "sound/SoundSystem.h"
#include "support/ScratchFolder.h"
#include "support/SoundMaker.h"
#include "support/WaitFor.h"

namespace {

TEST(SoundDiskOutput, ASoundComesOutAtItsLength) {
  ScratchFolder folder;
  const std::string file = folder.PosixPath() + "/out.raw";
  // Both variables must be set before InitDirectSound, because SDL picks its audio driver from the
  // environment when its audio starts.
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", file.c_str(), 1);
  CoInitialize(nullptr);
  ASSERT_EQ(InitDirectSound(), 0);

  // A square wave of 0.1 s that is never 0.
  constexpr int Frames = 4410;
  std::vector<int16_t> samples;
  // i / 2 is the frame number, so left and right carry the same value: frames 0 to 49 give 8000,
  // frames 50 to 99 give -8000, then the pattern repeats.
  for (int i = 0; i < Frames * 2; i++) samples.push_back((i / 2) % 100 < 50 ? 8000 : -8000);
  const int sound = MakeTestSound(MakePcmFormat(2, 44100, 16), PcmBytes(samples));
  ASSERT_NE(sound, -1);
  IDirectSoundBuffer* buffer = LookupSoundRecord(sound)->Buffers[0];
  buffer->Play(0, 0, 0);
  EXPECT_TRUE(WaitFor([&] {
    DWORD status = 0;
    buffer->GetStatus(&status);
    return status == 0;
  }));
  // The sound system is shut down before the file is read, so the device is no longer writing to
  // it.
  EXPECT_EQ(EndDirectSound(), 0);
  CoUninitialize();
  setenv("SDL_AUDIODRIVER", "dummy", 1);

  std::ifstream in(file, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto* out = reinterpret_cast<const int16_t*>(bytes.data());
  const size_t count = bytes.size() / 2;
  size_t first = 0;
  while (first < count && out[first] == 0) first++;
  ASSERT_LT(first, count) << "the file holds only silence";
  // The run ends at the first 0. Since no sample of the wave is 0, a dropout in the middle would
  // shorten the run and fail the length check.
  size_t end = first;
  while (end < count && out[end] != 0) end++;
  EXPECT_EQ(end - first, samples.size());
  EXPECT_EQ(std::vector<int16_t>(out + first, out + end), samples);
  for (size_t i = end; i < count; i++) ASSERT_EQ(out[i], 0) << "silence after the sound";
}

}  // namespace
