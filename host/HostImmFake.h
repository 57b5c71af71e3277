// The IMM32 stand-in's controls for tests. Safe from any thread.
#pragma once

#include "host/WinTypes.h"

// The next `count` reads of the candidate list fail (its size still shows).
void HostFailImmCandidateRead(int count);
// Contexts handed out and not given back.
int HostImmContextsHeld();
// The lParam the default window procedure last got with WM_IME_SETCONTEXT.
LPARAM HostImmUiFlags();
