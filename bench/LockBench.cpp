// The library lock under load. Every caller holds the lock for a short
// stretch of busy work, as an entry point does:
// - lock/uncontended: one thread entering and leaving;
// - lock/contended/<n>: the measured thread beside n busy threads, all
//   calling without pause; every take is a hand-over from another thread.
//   hand_over_us (mean, median, largest) is the time from the holder's
//   release to the next holder's first instruction, calls_per_s counts the
//   calls of all threads;
// - lock/frame/<n>: the main thread's frame (50 short calls and a present
//   that holds the lock for 2 ms) beside n busy threads; fps, against the
//   row with no busy thread, is what the game keeps of its frame rate.
// No peer: the figures are read against each other and against the goals
// (a hand-over well under 20 us, a fifth of the idle frame rate with eight
// busy threads).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "core/ApiLock.h"
#include "host/HostKernel.h"

namespace {

using Clock = std::chrono::steady_clock;

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
      .count();
}

// Busy work while holding the lock (a short draw call's worth).
void Work(int64_t ns) {
  const int64_t end = NowNs() + ns;
  while (NowNs() < end) {
  }
}

constexpr int64_t CallWorkNs = 2000;

// Written only by the holder of the lock, so the lock orders every access.
struct HandOverRecord {
  DWORD LastHolder = 0;
  int64_t ReleasedAt = 0;
  int64_t Count = 0;
  int64_t TotalNs = 0;
  int64_t MaxNs = 0;
  int64_t Calls = 0;
};
HandOverRecord Record;
// The hand-overs one by one, for the median; room made before the run.
std::vector<int64_t> Samples;
constexpr size_t SampleLimit = 1 << 20;

// One locked call: notes a hand-over from another thread, works, notes its
// release.
void LockedCall(DWORD self, int64_t workNs) {
  EnterApiLock();
  const int64_t now = NowNs();
  if (Record.LastHolder != 0 && Record.LastHolder != self) {
    const int64_t gap = now - Record.ReleasedAt;
    Record.Count++;
    Record.TotalNs += gap;
    Record.MaxNs = std::max(Record.MaxNs, gap);
    if (Samples.size() < SampleLimit) Samples.push_back(gap);
  }
  Record.Calls++;
  Work(workNs);
  Record.LastHolder = self;
  Record.ReleasedAt = NowNs();
  LeaveApiLock();
}

// n threads calling the lock without pause until stopped.
class BusyThreads {
 public:
  explicit BusyThreads(int n) {
    for (int i = 0; i < n; ++i) {
      threads_.emplace_back([this] {
        const DWORD self = GetCurrentThreadId();
        running_.fetch_add(1);
        while (!stop_.load(std::memory_order_relaxed)) LockedCall(self, CallWorkNs);
      });
    }
    while (running_.load() < n) std::this_thread::yield();
  }
  ~BusyThreads() {
    stop_.store(true);
    for (std::thread& t : threads_) t.join();
  }

 private:
  std::vector<std::thread> threads_;
  std::atomic<bool> stop_{false};
  std::atomic<int> running_{0};
};

void ResetRecord() {
  EnterApiLock();
  Record = HandOverRecord{};
  Samples.clear();
  Samples.reserve(SampleLimit);
  LeaveApiLock();
}

// Reads the record under the lock, while the busy threads still run; also
// the median hand-over.
HandOverRecord ReadRecord(double* medianUs) {
  EnterApiLock();
  const HandOverRecord copy = Record;
  std::vector<int64_t> sorted = Samples;
  LeaveApiLock();
  *medianUs = 0.0;
  if (!sorted.empty()) {
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    *medianUs = static_cast<double>(sorted[sorted.size() / 2]) / 1e3;
  }
  return copy;
}

void ReportHandOvers(benchmark::State& state, const HandOverRecord& r, double medianUs) {
  state.counters["hand_over_us"] = r.Count ? static_cast<double>(r.TotalNs) / r.Count / 1e3 : 0.0;
  state.counters["hand_over_p50_us"] = medianUs;
  state.counters["hand_over_max_us"] = static_cast<double>(r.MaxNs) / 1e3;
}

void Uncontended(benchmark::State& state) {
  for (auto _ : state) {
    EnterApiLock();
    LeaveApiLock();
  }
}

void Contended(benchmark::State& state) {
  const DWORD self = GetCurrentThreadId();
  BusyThreads busy(static_cast<int>(state.range(0)));
  ResetRecord();
  const int64_t start = NowNs();
  for (auto _ : state) LockedCall(self, CallWorkNs);
  const double seconds = static_cast<double>(NowNs() - start) / 1e9;
  double medianUs = 0.0;
  const HandOverRecord r = ReadRecord(&medianUs);
  ReportHandOvers(state, r, medianUs);
  state.counters["calls_per_s"] = static_cast<double>(r.Calls) / seconds;
}

constexpr int FrameCalls = 50;
constexpr int64_t PresentNs = 2000000;

void Frame(benchmark::State& state) {
  const DWORD self = GetCurrentThreadId();
  BusyThreads busy(static_cast<int>(state.range(0)));
  ResetRecord();
  for (auto _ : state) {
    for (int i = 0; i < FrameCalls; ++i) LockedCall(self, CallWorkNs);
    // The present holds the lock while it waits (the vertical blank).
    EnterApiLock();
    std::this_thread::sleep_for(std::chrono::nanoseconds(PresentNs));
    LeaveApiLock();
  }
  double medianUs = 0.0;
  const HandOverRecord r = ReadRecord(&medianUs);
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                             benchmark::Counter::kIsRate);
  ReportHandOvers(state, r, medianUs);
}

BENCHMARK(Uncontended)->Name("lock/uncontended");
BENCHMARK(Contended)->Name("lock/contended")->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime()
    ->MinTime(0.5);
BENCHMARK(Frame)->Name("lock/frame")->Arg(0)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime()
    ->MinTime(1.0);

}  // namespace
