// The waits that keep the window alive. They run without the lock: their
// loops call the locked entry points, so the message thread can take the
// lock between passes.
#pragma once

// Pumps until `milliseconds` have passed (at least one pass; a negative
// count waits like 0) or the window is gone. 0.
int WaitMillisecondsUnlocked(int milliseconds);
// Waits until nothing is held, then for a press and its release. 0, or the
// last input code read when the window went away during the release.
int WaitForKeyPressUnlocked();
