// The game's process entry, shaped as the Windows GUI entry; its arguments
// are not used.
#pragma once

// 0 after a normal end; -1 when the library does not start or the window is
// closed.
int WinMain(void* instance, void* previousInstance, char* commandLine, int showCommand);
