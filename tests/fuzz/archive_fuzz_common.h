// What both archive fuzz targets do with an opened archive: walk its
// directory tree, read every member found (and a few fixed paths) with
// reads, seeks and reads across the end; and hand the raw bytes to the LZ
// decoder as packed data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/ArchiveFormat.h"

// The member paths of the archive (stored names, folders joined with "\")
// followed by the fixed paths; every member found is read.
std::vector<std::string> ExploreArchive(ArchiveObject* archive);

void FuzzDecoder(const uint8_t* data, size_t size);
