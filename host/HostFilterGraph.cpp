// The filter graph of the multimedia-streaming stand-in: the interfaces the
// movie layer holds, and the clock of the stream time on the host clock.
#include "host/HostClock.h"
#include "host/HostMultiMediaInternal.h"

// Implements the filter graph object of a movie stream and the clock that gives its stream time.
// Registration ties the class id to MakeFilterGraph, QueryInterface hands out the object's
// interfaces, and Run, Pause and Stop are passed on to the StreamClock. A process-wide recursive
// mutex guards reference counts, object counts and refusal switches, while each clock has a mutex
// of its own.
const CLSID CLSID_FilterGraph = {
    0x7a3c2e01, 0x6f3c, 0x4d22, {0x8b, 0x21, 0x3e, 0x55, 0x7c, 0x02, 0x00, 0x01}};
const IID IID_IGraphBuilder = {
    0x7a3c2e02, 0x6f3c, 0x4d22, {0x8b, 0x21, 0x3e, 0x55, 0x7c, 0x02, 0x00, 0x02}};
const IID IID_IMediaControl = {
    0x7a3c2e03, 0x6f3c, 0x4d22, {0x8b, 0x21, 0x3e, 0x55, 0x7c, 0x02, 0x00, 0x03}};
const IID IID_IMediaSeeking = {
    0x7a3c2e04, 0x6f3c, 0x4d22, {0x8b, 0x21, 0x3e, 0x55, 0x7c, 0x02, 0x00, 0x04}};
const IID IID_IBasicAudio = {
    0x7a3c2e05, 0x6f3c, 0x4d22, {0x8b, 0x21, 0x3e, 0x55, 0x7c, 0x02, 0x00, 0x05}};

namespace hostmm {

namespace {

struct State {
  HostMultiMediaCounts Counts{};
  bool Refused[2] = {};
};
State& Shared() {
  // Never deleted, so objects released while the program's statics are being destroyed can still
  // update the counts.
  static auto* state = new State;
  return *state;
}

}  // namespace

std::recursive_mutex& Mutex() {
  static auto* mutex = new std::recursive_mutex;
  return *mutex;
}

HostMultiMediaCounts& Counts() { return Shared().Counts; }
bool Refused(HostMovieClass movieClass) { return Shared().Refused[static_cast<int>(movieClass)]; }

FilterGraph::FilterGraph() { ++Counts().Graphs; }
// Takes no lock itself: Release runs it with Mutex() held.
FilterGraph::~FilterGraph() { --Counts().Graphs; }

HRESULT FilterGraph::QueryInterface(REFIID iid, void** out) {
  if (!out) return E_POINTER;
  Hold hold(Mutex());
  // COM tells objects apart by their IUnknown pointer, so that query must give the same base
  // pointer each time.
  if (iid == IID_IUnknown || iid == IID_IGraphBuilder) {
    *out = static_cast<IGraphBuilder*>(this);
  } else if (iid == IID_IMediaControl) {
    *out = static_cast<IMediaControl*>(this);
  } else if (iid == IID_IMediaSeeking) {
    *out = static_cast<IMediaSeeking*>(this);
  } else if (iid == IID_IBasicAudio) {
    *out = static_cast<IBasicAudio*>(this);
  } else {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // Each successful query hands out a reference, which the caller gives back with Release.
  ++References;
  return S_OK;
}

ULONG FilterGraph::AddRef() {
  Hold hold(Mutex());
  return ++References;
}

ULONG FilterGraph::Release() {
  Hold hold(Mutex());
  const ULONG left = --References;
  // The mutex is not part of the object, so the guard can still unlock it after the deletion.
  if (left == 0) delete this;
  return left;
}

STREAM_TIME StreamClock::Now(bool* running, uint64_t* seeks) const {
  std::lock_guard<std::mutex> hold(Mutex);
  if (running != nullptr) *running = Running;
  if (seeks != nullptr) *seeks = Seeks;
  if (!Running) return Position;
  // Stream time counts units of 100 ns. From position 5,000,000, two milliseconds of running add
  // 2,000,000 / 100 = 20,000 and give 5,020,000.
  return Position + static_cast<STREAM_TIME>((HostClockNanoseconds() - RunningSinceNs) / 100);
}

void StreamClock::SetPosition(STREAM_TIME time) {
  std::lock_guard<std::mutex> hold(Mutex);
  Position = time;
  // Restarts the measurement, otherwise the time run before the seek would be added to the new
  // position.
  RunningSinceNs = HostClockNanoseconds();
  Seeks++;
}

void StreamClock::Run() {
  std::lock_guard<std::mutex> hold(Mutex);
  // A second Run must not renew the start stamp, or the time since the first would be lost.
  if (!Running) {
    RunningSinceNs = HostClockNanoseconds();
    Running = true;
  }
}

void StreamClock::Pause() {
  std::lock_guard<std::mutex> hold(Mutex);
  if (Running) {
    // Folds the elapsed time into Position before the clock stops. A repeated Pause finds Running
    // false and adds nothing.
    Position += static_cast<STREAM_TIME>((HostClockNanoseconds() - RunningSinceNs) / 100);
  }
  Running = false;
}

HRESULT FilterGraph::Run() {
  Clock->Run();
  return S_OK;
}

HRESULT FilterGraph::Pause() {
  Clock->Pause();
  return S_OK;
}

// Stopping keeps the position; it does not rewind.
HRESULT FilterGraph::Stop() { return Pause(); }

}  // namespace hostmm

using namespace hostmm;

namespace {

HRESULT MakeFilterGraph(REFIID iid, void** out) {
  return MakeObject<FilterGraph>(HostMovieClass::FilterGraph, iid, out);
}

const bool Registered = HostRegisterClassFactory(CLSID_FilterGraph, MakeFilterGraph);

}  // namespace

void HostRefuseMovieClass(HostMovieClass movieClass, bool refused) {
  Hold hold(Mutex());
  Shared().Refused[static_cast<int>(movieClass)] = refused;
}

HostMultiMediaCounts HostGetMultiMediaCounts() {
  Hold hold(Mutex());
  return Counts();
}
