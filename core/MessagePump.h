// The message pump and the waits that keep the window alive.
#pragma once

// One pass: dispatches window messages and drives the periodic work.
// 0 normally, -1 once the window is gone.
int ProcessMessageUnlocked();
