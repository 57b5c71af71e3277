// Writes the game's data folder: gamedata <folder>.
#include <cstdio>

#include "GameData.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <data folder>\n", argv[0]);
    return 2;
  }
  if (!gamedata::WriteGameData(argv[1])) {
    std::fprintf(stderr, "%s: cannot make the game's data in %s\n", argv[0], argv[1]);
    return 1;
  }
  return 0;
}
