// Shared by the seed writers of the fuzz targets: one file per seed.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

inline void SaveSeed(const std::string& folder, const std::string& name, const std::vector<uint8_t>& bytes) {
  FILE* f = std::fopen((folder + "/" + name).c_str(), "wb");
  if (f == nullptr) return;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// A converter target's input: the file, a script of reads and seeks, and
// the script's length.
inline std::vector<uint8_t> ScriptedSeed(std::vector<uint8_t> file) {
  const std::vector<uint8_t> script = {1, 0x10, 0x00, 0, 0x20, 0x01, 1, 0xFF, 0x0F, 1, 0x34, 0x12,
                                       0, 0x00, 0x00, 1, 0x00, 0x40, 0, 0x05, 0x00, 1, 0xFF, 0xFF};
  file.insert(file.end(), script.begin(), script.end());
  file.push_back(static_cast<uint8_t>(script.size()));
  return file;
}
