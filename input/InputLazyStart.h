// Shared by the input getters.
#pragma once

#include "host/WinTypes.h"

// The lazy start: waits while the window is inactive when asked, then, when
// DirectInput is not running and the window is not closing, starts it.
// True when it started (or tried to): the getter answers 0 for this call.
bool StartInputLazily(bool waitWhileInactive);

// A change-notification event that is set (a zero-time-out wait).
bool Signalled(HANDLE event);
