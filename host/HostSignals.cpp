// Ctrl+C and SIGTERM as the close box: the first one asks the windows to
// close, so the program ends through its normal path; a second one, or one
// while the process has no window on the desktop, ends the process at once.
#include <signal.h>

#include <atomic>
#include <mutex>

#include "host/HostWindowInternal.h"

namespace hostwin {

namespace {

std::atomic<int> DesktopWindows{0};
std::atomic<int> SignalsSeen{0};
std::atomic<bool> ClosePending{false};

// Only async-signal-safe steps here.
void OnTerminationSignal(int signal) {
  if (SignalsSeen.fetch_add(1) > 0 || DesktopWindows.load() == 0) {
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigaction(signal, &standard, nullptr);
    raise(signal);  // delivered, by default, as soon as this handler returns
    return;
  }
  ClosePending.store(true);
}

}  // namespace

void NoteSdlWindow(int change) {
  static std::once_flag caught;
  std::call_once(caught, [] {
    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
  });
  // Once the last window is gone the close has been answered: a later
  // window starts afresh.
  if (DesktopWindows.fetch_add(change) + change == 0) SignalsSeen.store(0);
}

bool TakeSignalledClose() { return ClosePending.exchange(false); }

}  // namespace hostwin
