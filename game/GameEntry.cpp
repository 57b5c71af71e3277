// Linux process entry: hands over to the game's WinMain.
#include "GameMain.h"

int main() { return WinMain(nullptr, nullptr, nullptr, 1); }
