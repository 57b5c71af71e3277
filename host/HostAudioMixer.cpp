// The mixer: linear resampling of every playing voice to 44,100 Hz stereo,
// volume and pan as gains, the sources added on top, saturated to 16 bits.
#include "host/HostAudioMixer.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace {

// OpenMutex is taken before Mutex wherever both are needed. Mutex guards the fields below it, and
// Opens, Virtual and Device change only with both held.
struct MixerState {
  std::mutex OpenMutex;  // orders opening and closing; never held by the audio thread
  std::mutex Mutex;
  std::vector<HostMixerVoice*> Voices;
  std::vector<HostAudioSource*> Sources;
  // Sums are 32 bits wide, so voices that together exceed 16 bits stay exact until the final
  // clamp.
  std::vector<int32_t> Mix;  // the block being mixed
  int Opens = 0;
  bool Virtual = false;
  SDL_AudioDeviceID Device = 0;
};

MixerState& Mixer() {
  static auto* state = new MixerState;  // the audio thread may outlive static destruction
  return *state;
}

std::atomic<bool> UseVirtualDevice{false};
std::atomic<bool> DeviceMissing{false};

// 10^(hundredths of a decibel / 2,000) in 16.16 fixed point; 0 dB is exact.
int64_t GainFromCentibels(LONG attenuation) {
  // Positive values count as 0 dB, so nothing is amplified. For example, -600 gives 10^-0.3 x
  // 65536, rounded to 32846, about half the amplitude.
  if (attenuation >= 0) return 65536;
  if (attenuation <= DSBVOLUME_MIN) return 0;
  return static_cast<int64_t>(std::lround(65536.0 * std::pow(10.0, attenuation / 2000.0)));
}

// One sample of a frame, scaled to 16 bits.
int32_t ReadSample(const HostSoundData& data, uint32_t frame, int channel) {
  const WAVEFORMATEX& f = data.Format;
  const uint8_t* at = data.Bytes.data() + static_cast<size_t>(frame) * f.nBlockAlign;
  // Both output channels of a mono buffer read the same sample.
  if (f.nChannels == 1) channel = 0;
  // 8-bit samples are unsigned around 128: 0 becomes -32768, 128 becomes 0 and 255 becomes 32512.
  if (f.wBitsPerSample == 8) return (static_cast<int32_t>(at[channel]) - 128) * 256;
  return static_cast<int16_t>(at[2 * channel] | (at[2 * channel + 1] << 8));
}

void MixVoice(HostMixerVoice& v, int32_t* mix, int frames) {
  const HostSoundData& data = *v.Data;
  // The division drops an incomplete frame at the end of the bytes, so ReadSample stays inside
  // them for every frame below count.
  const uint32_t count = static_cast<uint32_t>(data.Bytes.size() / data.Format.nBlockAlign);
  if (count == 0) {
    v.Playing = false;
    return;
  }
  const DWORD rate = v.Frequency != 0 ? v.Frequency : data.Format.nSamplesPerSec;
  // Source frames per output frame in 32.32 fixed point: a 22,050 Hz buffer steps by 0x80000000,
  // half a frame.
  const uint64_t step = (static_cast<uint64_t>(rate) << 32) / HostMixRate;
  const int64_t volume = GainFromCentibels(v.Volume);
  // Pan only attenuates the far side: a positive pan lowers the left gain, a negative one the
  // right. The product of two 16.16 gains is shifted back to 16.16.
  const int64_t gain[2] = {volume * GainFromCentibels(v.Pan > 0 ? -v.Pan : 0) >> 16,
                           volume * GainFromCentibels(v.Pan < 0 ? v.Pan : 0) >> 16};
  for (int i = 0; i < frames && v.Playing; i++) {
    for (int c = 0; c < 2; c++) {
      int32_t s = ReadSample(data, v.Frame, c);
      if (v.Fraction != 0) {
        // The last frame blends into the first when looping; otherwise it blends with itself,
        // which holds its value.
        uint32_t next = v.Frame + 1 < count ? v.Frame + 1 : (v.Looping ? 0 : v.Frame);
        int64_t b = ReadSample(data, next, c);
        // Linear blend: s = 100, b = 200 and a Fraction of 0x80000000 give 150.
        s += static_cast<int32_t>(((b - s) * static_cast<int64_t>(v.Fraction)) >> 32);
      }
      mix[2 * i + c] += static_cast<int32_t>((s * gain[c]) >> 16);
    }
    // The sum's low half is the new fraction and its high half the whole frames to advance: 0.75 +
    // 0.5 moves one frame and leaves 0.25.
    const uint64_t moved = static_cast<uint64_t>(v.Fraction) + step;
    v.Fraction = static_cast<uint32_t>(moved);
    const uint64_t frame = v.Frame + (moved >> 32);
    if (frame < count) {
      v.Frame = static_cast<uint32_t>(frame);
    } else if (v.Looping) {
      // The remainder, not one subtraction, because a fast step can pass a short loop more than
      // once: frame 7 of 3 lands on 1.
      v.Frame = static_cast<uint32_t>(frame % count);
    } else {
      v.Playing = false;  // a play-once buffer stops at its end, back at the start
      v.Frame = 0;
      v.Fraction = 0;
    }
  }
}

// Called with the mixer's lock held.
void MixBlockLocked(int16_t* out, int frames) {
  MixerState& m = Mixer();
  m.Mix.assign(static_cast<size_t>(frames) * 2, 0);
  for (HostMixerVoice* v : m.Voices) {
    if (v->Playing) MixVoice(*v, m.Mix.data(), frames);
  }
  for (HostAudioSource* s : m.Sources) s->MixInto(m.Mix.data(), frames);
  for (size_t i = 0; i < m.Mix.size(); i++) {
    // Clamping turns a sum of 40000 into 32767; a bare cast would wrap it to a negative sample.
    out[i] = static_cast<int16_t>(std::clamp<int32_t>(m.Mix[i], -32768, 32767));
  }
}

// SDL counts bytes, and a stereo frame of 16-bit samples takes 4. The callback waits while another
// thread holds the mutex, so holders must be brief.
void SdlAudioCallback(void*, Uint8* stream, int bytes) {
  std::lock_guard<std::mutex> hold(Mixer().Mutex);
  MixBlockLocked(reinterpret_cast<int16_t*>(stream), bytes / 4);
}

SDL_AudioDeviceID OpenSdlDevice(int outputIndex) {
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return 0;
  const char* name = outputIndex < 0 ? nullptr : SDL_GetAudioDeviceName(outputIndex, 0);
  // An unknown index has to fail here, since a null name would make SDL open the default output.
  if (outputIndex >= 0 && name == nullptr) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return 0;
  }
  SDL_AudioSpec want{};
  want.freq = HostMixRate;
  want.format = AUDIO_S16SYS;
  want.channels = 2;
  want.samples = 1024;
  want.callback = SdlAudioCallback;
  SDL_AudioSpec have{};
  SDL_AudioDeviceID device = SDL_OpenAudioDevice(name, 0, &want, &have, 0);  // SDL converts
  if (device == 0) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  return device;
}

}  // namespace

std::mutex& HostMixerMutex() { return Mixer().Mutex; }

bool HostOpenMixer(int outputIndex) {
  // Tested before the count, so a missing device refuses further opens even while the mixer runs.
  if (DeviceMissing.load()) return false;
  MixerState& m = Mixer();
  // Held throughout, so two callers can't both find the count at zero and open a device each.
  std::lock_guard<std::mutex> opening(m.OpenMutex);
  {
    std::lock_guard<std::mutex> hold(m.Mutex);
    if (m.Opens > 0) {
      m.Opens++;
      return true;
    }
  }
  const bool virtualDevice = UseVirtualDevice.load();
  SDL_AudioDeviceID device = 0;
  if (!virtualDevice) {
    device = OpenSdlDevice(outputIndex);
    if (device == 0) return false;
  }
  {
    std::lock_guard<std::mutex> hold(m.Mutex);
    m.Opens = 1;
    m.Virtual = virtualDevice;
    m.Device = device;
  }
  // SDL opens devices paused; the callback starts only after the state above is stored.
  if (device != 0) SDL_PauseAudioDevice(device, 0);
  return true;
}

void HostCloseMixer() {
  MixerState& m = Mixer();
  std::lock_guard<std::mutex> closing(m.OpenMutex);
  SDL_AudioDeviceID device = 0;
  {
    std::lock_guard<std::mutex> hold(m.Mutex);
    // A close without an open does nothing, and only the last matching close goes on to the
    // device.
    if (m.Opens == 0 || --m.Opens > 0) return;
    device = m.Device;
    m.Device = 0;
    m.Virtual = false;
  }
  if (device != 0) {
    // Mutex must be free here: the callback takes it, so waiting for the callback while holding it
    // would deadlock.
    SDL_CloseAudioDevice(device);  // waits for the callback to return
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }
}

bool HostMixerRunning() {
  std::lock_guard<std::mutex> hold(Mixer().Mutex);
  return Mixer().Opens > 0;
}

bool HostMixerIsVirtual() {
  std::lock_guard<std::mutex> hold(Mixer().Mutex);
  return Mixer().Opens > 0 && Mixer().Virtual;
}

void HostAddMixerVoiceLocked(HostMixerVoice* voice) { Mixer().Voices.push_back(voice); }

void HostRemoveMixerVoiceLocked(HostMixerVoice* voice) {
  auto& voices = Mixer().Voices;
  // Removes each entry equal to the pointer; one that was not added changes nothing.
  voices.erase(std::remove(voices.begin(), voices.end(), voice), voices.end());
}

void HostAddMixerSource(HostAudioSource* source) {
  std::lock_guard<std::mutex> hold(Mixer().Mutex);
  Mixer().Sources.push_back(source);
}

void HostRemoveMixerSource(HostAudioSource* source) {
  std::lock_guard<std::mutex> hold(Mixer().Mutex);
  auto& sources = Mixer().Sources;
  sources.erase(std::remove(sources.begin(), sources.end(), source), sources.end());
}

// Read only by the open that starts the mixer; one already running keeps its kind.
void HostUseVirtualAudioDevice(bool on) { UseVirtualDevice.store(on); }
void HostSetAudioDeviceMissing(bool missing) { DeviceMissing.store(missing); }

// Mixes the next block on the caller's thread. `out` needs room for 2 x frames samples and is left
// untouched when the result is false.
bool HostPullVirtualAudio(int16_t* out, int frames) {
  std::lock_guard<std::mutex> hold(Mixer().Mutex);
  if (Mixer().Opens == 0 || !Mixer().Virtual || frames < 0) return false;
  MixBlockLocked(out, frames);
  return true;
}
