// Shared state of the multimedia-streaming stand-in's files (the filter
// graph and the multimedia stream). Only host/ includes this.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>

#include <vector>

#include "host/HostAudioMixer.h"
#include "host/HostMultiMedia.h"
#include "host/HostMultiMediaDecoder.h"
#include "host/HostMultiMediaFake.h"

namespace hostmm {

// The one lock of the stand-in, reentrant. DirectDraw calls are made under
// it; DirectDraw never calls back.
std::recursive_mutex& Mutex();
using Hold = std::lock_guard<std::recursive_mutex>;

// Under the lock.
HostMultiMediaCounts& Counts();
bool Refused(HostMovieClass movieClass);

// The stream time on the host clock: read by the mixer's thread for the
// movie's sound as well, under a lock of its own that nothing is taken
// under.
class StreamClock {
 public:
  // With whether it runs, and the count of positions set (a seek).
  STREAM_TIME Now(bool* running = nullptr, uint64_t* seeks = nullptr) const;
  void Run();
  void Pause();
  void SetPosition(STREAM_TIME time);

 private:
  mutable std::mutex Mutex;
  bool Running = false;
  STREAM_TIME Position = 0;  // standing: the time; running: the time at RunningSinceNs
  uint64_t RunningSinceNs = 0;
  uint64_t Seeks = 0;
};

// The filter graph, whose clock is the stream time of the multimedia stream
// that took it at Initialize.
class FilterGraph final : public IGraphBuilder,
                          public IMediaControl,
                          public IMediaSeeking,
                          public IBasicAudio {
 public:
  FilterGraph();
  HRESULT QueryInterface(REFIID iid, void** out) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT Run() override;
  HRESULT Pause() override;
  HRESULT Stop() override;

  STREAM_TIME Now() const { return Clock->Now(); }
  void SetPosition(STREAM_TIME time) { Clock->SetPosition(time); }
  const std::shared_ptr<StreamClock> Clock = std::make_shared<StreamClock>();
  bool Taken = false;  // a multimedia stream runs on it; under the lock

 private:
  ~FilterGraph() override;
  ULONG References = 1;
};

// The default audio renderer: a movie's sound as one more source of the
// mixer, from its joining (at the file's open) to its destruction. On the
// mixer's thread it plays the sound at the stream time while the clock
// runs: on from where it was while that stays within a short lead or lag,
// else from the stream time (after a seek, a pause of the graph elsewhere,
// or a mixer that started late).
class SoundRenderer final : public HostAudioSource {
 public:
  SoundRenderer(std::shared_ptr<StreamClock> clock, std::unique_ptr<HostMovieSound> sound);
  ~SoundRenderer();
  void MixInto(int32_t* mix, int frames) override;

 private:
  const std::shared_ptr<StreamClock> Clock;
  const std::unique_ptr<HostMovieSound> Sound;
  // Under the mixer's lock.
  int64_t NextFrame = -1;  // the 44,100 Hz frame the next mix starts at; -1 before the first
  uint64_t Seeks = 0;      // the clock's seek count at the last mix
  std::vector<int16_t> Block;
};

// A class factory's object: a new one handed out as `iid`, unless a test
// refuses the class.
template <typename Object>
HRESULT MakeObject(HostMovieClass movieClass, REFIID iid, void** out) {
  Hold hold(Mutex());
  if (Refused(movieClass)) return REGDB_E_CLASSNOTREG;
  auto* object = new Object;
  const HRESULT result = object->QueryInterface(iid, out);
  object->Release();
  return result;
}

}  // namespace hostmm
