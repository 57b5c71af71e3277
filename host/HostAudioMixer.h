// The one audio mixer of the host: the voices of the DirectSound stand-in's
// buffers and further sources (the MIDI synth), mixed with saturation into
// 44,100 Hz 16-bit stereo on SDL's audio thread, or on the test's thread
// with the virtual device.
//
// Everything a voice holds is guarded by HostMixerMutex(); the mixer holds
// it while it mixes, so a source that has been removed is never called
// again.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "host/HostDirectSound.h"

constexpr int HostMixRate = 44100;

// A buffer's bytes and layout, shared by a buffer and its duplicates.
struct HostSoundData {
  WAVEFORMATEX Format;
  std::vector<uint8_t> Bytes;
};

// What the mixer reads and moves of one secondary buffer.
struct HostMixerVoice {
  std::shared_ptr<HostSoundData> Data;
  uint32_t Frame = 0;     // the next frame to take
  uint32_t Fraction = 0;  // between Frame and Frame + 1, in 2^-32
  bool Playing = false;
  bool Looping = false;
  DWORD Frequency = 0;  // 0: the format's rate
  LONG Volume = 0;
  LONG Pan = 0;
};

// Adds `frames` stereo frames (two samples each, 16-bit scale) to `mix`;
// called with the mixer's lock held, on the mixer's thread.
struct HostAudioSource {
  virtual void MixInto(int32_t* mix, int frames) = 0;

 protected:
  ~HostAudioSource() = default;
};

std::mutex& HostMixerMutex();

// Opens the output: SDL's output `outputIndex` (-1: the default), or the
// virtual device; false when there is none. A later open while it runs only
// counts; each successful open is matched by one close, and the last close
// stops the output.
bool HostOpenMixer(int outputIndex);
void HostCloseMixer();
bool HostMixerRunning();
bool HostMixerIsVirtual();

// Voices and sources join and leave under HostMixerMutex(), held by the caller.
void HostAddMixerVoiceLocked(HostMixerVoice* voice);
void HostRemoveMixerVoiceLocked(HostMixerVoice* voice);
// These take the lock themselves. A source added while no mixer runs is
// kept and heard once one does.
void HostAddMixerSource(HostAudioSource* source);
void HostRemoveMixerSource(HostAudioSource* source);
