// The message pump and the guard that holds drawing and input while the
// window is inactive.
#pragma once

// One call: dispatches up to 5 window messages, performs a pending
// window/full-screen switch on the starting thread, waits there while the
// window is inactive, then drives the periodic work of the other layers.
// 0 normally, -1 once the window is gone.
int ProcessMessageUnlocked();

// Returns once the window is active (or may draw while inactive), then lets
// lost graphics recover; at once while there is no window.
void WaitWhileInactive();

// 1 only while the pump runs the key-input processing; a pump called from
// there does nothing.
extern int PumpReentryGuard;
