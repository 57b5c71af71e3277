// The default audio renderer of the multimedia stand-in: a movie's sound
// mixed at the stream time, at full volume.
#include <cstdlib>

#include "host/HostMultiMediaInternal.h"

namespace hostmm {

namespace {

// Further from the stream time than this, the sound jumps to it (as it does
// after a seek); within it the sound plays on unbroken (a mixer block is
// well below it).
constexpr int64_t DriftFrames = HostMovieSoundRate / 5;

}  // namespace

SoundRenderer::SoundRenderer(std::shared_ptr<StreamClock> clock,
                             std::unique_ptr<HostMovieSound> sound)
    : Clock(std::move(clock)), Sound(std::move(sound)) {
  HostAddMixerSource(this);
}

SoundRenderer::~SoundRenderer() { HostRemoveMixerSource(this); }

void SoundRenderer::MixInto(int32_t* mix, int frames) {
  bool running = false;
  uint64_t seeks = 0;
  const STREAM_TIME now = Clock->Now(&running, &seeks);
  if (!running || frames <= 0) return;
  const int64_t due = static_cast<int64_t>(static_cast<__int128>(now) * HostMovieSoundRate / 10000000);
  if (NextFrame < 0 || seeks != Seeks || std::llabs(NextFrame - due) > DriftFrames) {
    NextFrame = due;
    Seeks = seeks;
  }
  Block.resize(static_cast<size_t>(frames) * 2);
  Sound->Read(NextFrame, Block.data(), frames);
  NextFrame += frames;
  for (size_t i = 0; i < Block.size(); i++) mix[i] += Block[i];
}

}  // namespace hostmm
