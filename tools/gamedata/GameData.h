// The game's data folder: eight pictures and the tune, made the same way on
// every run.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gamedata {

struct DataFile {
  std::string Name;  // within the data folder
  std::vector<uint8_t> Bytes;
};

// Every file in the order the game loads them, the tune last. The labels need
// the installed Japanese font; false when it cannot be opened.
bool MakeGameData(std::vector<DataFile>* files);

// Writes the files into `folder` (made when missing), replacing what is there.
bool WriteGameData(const std::string& folder);

}  // namespace gamedata
