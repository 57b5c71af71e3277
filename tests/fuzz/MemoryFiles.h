// A file-access table of the fuzz targets' own: files held in memory by
// name, so the library's loaders read a target's input through the same
// layer they read the game's files through, without touching a disk.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/FileAccess.h"

// The files by their exact names (Windows form, as the library passes them).
std::map<std::string, std::vector<uint8_t>>& MemoryFiles();

extern const FileAccessTable MemoryFileSet;
