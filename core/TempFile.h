// A new empty file in the platform's temporary folder, for data that must be
// handed to a platform service by name.
#pragma once

#include "host/WinTypes.h"

// Opened for writing, not shared, readable by its owner only; its name is
// "tmp", 64 random bits in hex and ".tmp", and it did not exist before. The
// full name goes to the buffer (260 bytes) when one is given. Null on
// failure.
HANDLE CreateTempFile(char* nameBuffer);

// Deletes every file CreateTempFile made that is still there (library end).
void RemoveLeftoverTempFiles();
