// The game's Windows-shaped entry point.
#include "GameMain.h"

#include <cstdio>

int WinMain(void*, void*, char*, int) {
  std::puts("pirukagame: the library skeleton is built");
  return 0;
}
