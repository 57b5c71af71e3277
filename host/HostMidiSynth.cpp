/*
 * Turns MIDI channel messages into sound through one process-wide synth and adds that sound to a
 * caller's mix. HostMidiSynthStart must have succeeded first: until then, and after a failed
 * start, the other calls do nothing. Messages change the synth's state, and the next mix call
 * renders from it.
 */
#include "host/HostMidiSynth.h"

#include <fluidsynth.h>
#include <unistd.h>

#include <cmath>
#include <vector>

#include "host/HostAudioMixer.h"

namespace {

fluid_settings_t* Settings = nullptr;
fluid_synth_t* Synth = nullptr;
int Tried = 0;  // 1 started, -1 failed
std::vector<float> Left, Right;

void Quiet(int, const char*, void*) {}

bool Start() {
  // Set before the first FluidSynth object is made, so a failing start prints nothing either.
  for (int level : {FLUID_PANIC, FLUID_ERR, FLUID_WARN, FLUID_INFO, FLUID_DBG}) {
    fluid_set_log_function(level, Quiet, nullptr);
  }
  Settings = new_fluid_settings();
  if (Settings == nullptr) return false;
  char soundfont[4096] = {};
  if (fluid_settings_copystr(Settings, "synth.default-soundfont", soundfont, sizeof soundfont) != FLUID_OK ||
      soundfont[0] == '\0' || access(soundfont, R_OK) != 0) {
    return false;
  }
  // The synth takes its rate from the settings when created, so this comes first.
  fluid_settings_setnum(Settings, "synth.sample-rate", HostMixRate);
  Synth = new_fluid_synth(Settings);
  return Synth != nullptr && fluid_synth_sfload(Synth, soundfont, 1) != FLUID_FAILED;
}

}  // namespace

bool HostMidiSynthStart() {
  if (Tried == 0) Tried = Start() ? 1 : -1;
  return Tried == 1;
}

void HostMidiSynthSend(uint8_t status, uint8_t data1, uint8_t data2) {
  if (Tried != 1) return;
  const int channel = status & 0x0F;
  switch (status & 0xF0) {
    case 0x80: fluid_synth_noteoff(Synth, channel, data1); break;
    case 0x90: fluid_synth_noteon(Synth, channel, data1, data2); break;  // velocity 0 is a note-off
    case 0xA0: fluid_synth_key_pressure(Synth, channel, data1, data2); break;
    case 0xB0: fluid_synth_cc(Synth, channel, data1, data2); break;
    case 0xC0: fluid_synth_program_change(Synth, channel, data1); break;
    case 0xD0: fluid_synth_channel_pressure(Synth, channel, data1); break;
    // Two 7-bit halves, low one first: 0x00 and 0x40 give 8192, the centre of 0 to 16383.
    case 0xE0: fluid_synth_pitch_bend(Synth, channel, data1 | data2 << 7); break;
    default: break;
  }
}

void HostMidiSynthReset() {
  if (Tried == 1) fluid_synth_system_reset(Synth);
}

void HostMidiSynthMixInto(int32_t* mix, int frames) {
  if (Tried != 1 || frames <= 0) return;
  Left.assign(static_cast<size_t>(frames), 0.0f);
  Right.assign(static_cast<size_t>(frames), 0.0f);
  fluid_synth_write_float(Synth, frames, Left.data(), 0, 1, Right.data(), 0, 1);
  for (int i = 0; i < frames; i++) {
    // Full scale 1.0 adds 32767; louder output adds more, as nothing is clipped here.
    mix[2 * i] += static_cast<int32_t>(std::lrint(Left[static_cast<size_t>(i)] * 32767.0f));
    mix[2 * i + 1] += static_cast<int32_t>(std::lrint(Right[static_cast<size_t>(i)] * 32767.0f));
  }
}
