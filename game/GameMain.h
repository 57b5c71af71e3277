// The game's process entry, shaped as the Windows GUI entry; its arguments
// are not used.
#pragma once

// 0 after a normal end (the quit button, or no to another game); -1 when the
// library does not start, the window is closed or Escape is pressed.
int WinMain(void* instance, void* previousInstance, char* commandLine, int showCommand);
