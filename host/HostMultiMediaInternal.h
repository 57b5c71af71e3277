// Shared state of the multimedia-streaming stand-in's files (the filter
// graph and the multimedia stream). Only host/ includes this.
#pragma once

#include <cstdint>
#include <mutex>

#include "host/HostMultiMedia.h"
#include "host/HostMultiMediaFake.h"

namespace hostmm {

// The one lock of the stand-in, reentrant. DirectDraw calls are made under
// it; DirectDraw never calls back.
std::recursive_mutex& Mutex();
using Hold = std::lock_guard<std::recursive_mutex>;

// Under the lock.
HostMultiMediaCounts& Counts();
bool Refused(HostMovieClass movieClass);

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

  // Under the lock.
  STREAM_TIME Now() const;
  void SetPosition(STREAM_TIME time);
  bool Taken = false;  // a multimedia stream runs on it

 private:
  ~FilterGraph() override;
  ULONG References = 1;
  bool Running = false;
  STREAM_TIME Position = 0;  // standing: the time; running: the time at RunningSince
  uint64_t RunningSinceNs = 0;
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
