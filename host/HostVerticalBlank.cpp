// The vertical-blank model of the DirectDraw stand-in: the display mode's
// refresh rate (60 Hz for the default), its visible lines followed by the
// blank's, on the host clock.
#include <algorithm>
#include <atomic>

#include "host/HostClock.h"
#include "host/HostDirectDrawInternal.h"

namespace hostdd {

namespace {

constexpr uint64_t PollStepNs = 500000;
constexpr uint64_t Billion = 1000000000;

std::atomic<bool> Stopped{false};

struct Timing {
  uint64_t Refresh;  // frames per second
  uint64_t Visible;  // lines
  uint64_t Total;    // lines, the blank's included
};

Timing CurrentTiming() {
  const HostDisplayModeInfo mode = HostGetDisplayMode();
  Timing t;
  t.Refresh = mode.Refresh > 0 ? static_cast<uint64_t>(mode.Refresh) : 60;
  t.Visible = mode.Height > 0 ? static_cast<uint64_t>(mode.Height) : 480;
  t.Total = t.Visible + HostBlankLines;
  return t;
}

// Where the frame is at `now`: its phase in billionths of a frame.
uint64_t PhaseAt(const Timing& t, uint64_t now) { return now % Billion * t.Refresh % Billion; }

// The phase at which the blank begins: the first whose line is past the
// visible ones.
uint64_t BlankPhase(const Timing& t) { return (t.Visible * Billion + t.Total - 1) / t.Total; }

// Nanoseconds from `now` until the phase reaches `target` (the next time,
// never 0: a target reached now is the one a frame later).
uint64_t Until(const Timing& t, uint64_t now, uint64_t target) {
  const uint64_t phase = PhaseAt(t, now);
  uint64_t ahead = (target + Billion - phase) % Billion;
  if (ahead == 0) ahead = Billion;
  return (ahead + t.Refresh - 1) / t.Refresh;  // rounded up: lands on or past the target
}

BlankSample SampleAt(const Timing& t, uint64_t now) {
  const uint64_t phase = PhaseAt(t, now);
  const bool inBlank = phase >= BlankPhase(t);
  return {inBlank, static_cast<DWORD>(phase * t.Total / Billion)};
}

// The next change of the blank status: its start, or its end at the wrap.
uint64_t UntilNextChange(const Timing& t, uint64_t now) {
  return SampleAt(t, now).InBlank ? Until(t, now, 0) : Until(t, now, BlankPhase(t));
}

}  // namespace

bool BlankStopped() { return Stopped.load(); }

BlankSample PollBlank() {
  const Timing t = CurrentTiming();
  HostLetTimePass(std::min(PollStepNs, UntilNextChange(t, HostClockNanoseconds())));
  if (Stopped.load()) return {false, 0};
  return SampleAt(t, HostClockNanoseconds());
}

HRESULT WaitForBlank(DWORD flags) {
  if (flags != DDWAITVB_BLOCKBEGIN && flags != DDWAITVB_BLOCKEND) return DDERR_INVALIDPARAMS;
  if (Stopped.load()) return DDERR_NOVSYNCHW;
  const Timing t = CurrentTiming();
  const uint64_t start = HostClockNanoseconds();
  // The end of a blank is the wrap: phase 0.
  const uint64_t target = start + Until(t, start, flags == DDWAITVB_BLOCKBEGIN ? BlankPhase(t) : 0);
  // One sleep to the blank (again only when it woke early): a wait costs
  // no clock reads and wake-ups along the way. A blank stopped meanwhile
  // fails it when it wakes.
  for (uint64_t now = start; now < target; now = HostClockNanoseconds()) {
    if (Stopped.load()) return DDERR_NOVSYNCHW;
    HostLetTimePass(target - now);
  }
  if (Stopped.load()) return DDERR_NOVSYNCHW;
  return DD_OK;
}

}  // namespace hostdd

void HostStopVerticalBlank(bool stopped) { hostdd::Stopped.store(stopped); }
