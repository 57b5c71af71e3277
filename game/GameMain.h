// The game's entry point, shaped as the design has it.
#pragma once

int WinMain(void* instance, void* previousInstance, char* commandLine, int showCommand);
