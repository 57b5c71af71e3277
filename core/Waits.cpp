// The waits: each pass pumps through the public, locked entry points.
#include "core/Waits.h"

#include <cstdint>

#include "ZkLib.h"
#include "host/HostKernel.h"

int WaitMillisecondsUnlocked(int milliseconds) {
  // The difference of unsigned counts stays right when the clock wraps.
  const uint32_t wanted = milliseconds > 0 ? static_cast<uint32_t>(milliseconds) : 0;
  const uint32_t start = static_cast<uint32_t>(GetMillisecondCount(0));
  for (;;) {
    if (ProcessMessage() != 0) break;
    if (static_cast<uint32_t>(GetMillisecondCount(0)) - start >= wanted) break;
    Sleep(1);
  }
  return 0;
}

namespace {

// Pumps until the input state is the one wanted (something held, or
// nothing) or the window is gone; the last input state read, 0 if none.
int PumpUntilInput(bool held) {
  int input = 0;
  while (ProcessMessage() == 0) {
    input = CheckAnyInput();
    if ((input != 0) == held) break;
    Sleep(1);
  }
  return input;
}

}  // namespace

int WaitForKeyPressUnlocked() {
  PumpUntilInput(false);         // until nothing is held
  PumpUntilInput(true);          // a press
  return PumpUntilInput(false);  // its release
}
