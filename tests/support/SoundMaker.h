// Test-only maker of sound handles. Making sound handles lies outside the
// library; this leaves records as its operations expect them: a normal
// sound with its data in its buffers, or a stream-style sound whose entries
// decode sound files held in memory, ready for its first refill.
#pragma once

#include <cstdint>
#include <vector>

#include "sound/SoundSystem.h"
#include "support/ConvertSetup.h"

// A DirectSound object of the stand-in, not initialised (COM started on the
// calling thread), or null.
IDirectSound* MakeTestDirectSound();
// A buffer's whole contents, read through a lock.
std::vector<uint8_t> ReadSoundBuffer(IDirectSoundBuffer* buffer);

// A kind-0 sound of `buffers` buffers with `pcm` in buffer 0 (shared by the
// duplicates); its own copy is the wave data. -1 when no slot is free.
int MakeTestSound(const WAVEFORMATEX& format, const std::vector<uint8_t>& pcm, int buffers = 1);

struct TestStreamEntry {
  std::vector<uint8_t> Pcm;  // played as a WAVE file of the sound's format
  int LoopCount = 0;  // repeats after the first play, -1 endless
  int LoopStart = 0;  // samples
};

// A stream-style sound over up to four entries; -1 when no slot is free.
int MakeTestStreamSound(const WAVEFORMATEX& format, const std::vector<TestStreamEntry>& entries, int playType);

struct TestStreamFile {
  std::vector<uint8_t> Bytes;
  TestSource Source = TestSource::Wave;
  int LoopCount = 0;
  int LoopStart = 0;
};

// A stream-style sound over up to four files, in the first one's output
// format; -1 when no slot is free or a file does not open.
int MakeTestFileStreamSound(const std::vector<TestStreamFile>& files, int playType);

// What a player does to start a stream-style sound: the first refill, then
// buffer 0 playing looping.
void StartTestStreamSound(int handle);

// Samples of 16-bit PCM as bytes, and back.
std::vector<uint8_t> PcmBytes(const std::vector<int16_t>& samples);
std::vector<int16_t> PcmSamples(const uint8_t* bytes, int count);
