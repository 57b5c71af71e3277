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

int WaitForKeyPressUnlocked() {
  for (;;) {  // until nothing is held
    if (ProcessMessage() != 0) break;
    if (CheckAnyInput() == 0) break;
    Sleep(1);
  }
  for (;;) {  // a press
    if (ProcessMessage() != 0) break;
    if (CheckAnyInput() != 0) break;
    Sleep(1);
  }
  int result = 0;
  for (;;) {  // its release
    if (ProcessMessage() != 0) break;
    result = CheckAnyInput();
    if (result == 0) break;
    Sleep(1);
  }
  return result;
}
