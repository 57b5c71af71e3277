// The part of the core that owns the main window, the message thread and the
// core's global record: started and ended by library start-up and end.
#pragma once

// Zero-fills SystemState except the kept fields (settings made before
// start-up, values made earlier in start-up, the allocator's list and the
// lock), which come out of the clear unchanged.
void ClearSystemStateKeepingSettings();

// 0, or -1 after the failure's log line (a second start, no window).
int StartWindowSystem();
// Closes the window, waits for the message thread and forgets the window;
// harmless when no window exists. Always 0.
int EndWindowSystem();

// Also read by start-up before the window system starts.
int ReadDesktopColorBits();  // planes times bits per pixel of the screen
void ReadPerformanceFrequency();  // PerformanceFrequency and PerformanceCounterUsed
